// A parameter set that reaches into a window: refused.
#include <vector>

#include "params/parameter_set.h"
#include "windows/params/parameter_window.h"
