// The command line on top of the history and the parameter sets.
#include "history/history_recorder.h"
#include "params/save_and_load.h"
