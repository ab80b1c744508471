// Includes of its own layer and the layers below it, and a mention in a comment:
// #include "windows/params/parameter_window.h" is no include.
#include "common/atomic_write.h"
#include "drive/registers.h"
#include "link/drive_link.h"
#include "params/parameter_set.h"
