/*
 * Defines the run's one SearchState, zero-initialised: exit status 0, nothing outstanding.
 */
#include "util/state.h"

SearchState state;
