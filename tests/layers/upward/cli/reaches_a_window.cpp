// The command line reaching a window through angle brackets: refused.
#include <windows/auxiliary/access_code.h>
