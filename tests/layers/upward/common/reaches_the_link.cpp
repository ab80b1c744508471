// The bottom layer reaching up to the link: refused as well.
#include "link/frame.h"
