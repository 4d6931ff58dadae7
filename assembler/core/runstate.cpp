/*
 * Defines the one RunState object that the modules share.
 */
#include "core/runstate.h"

RunState run;
