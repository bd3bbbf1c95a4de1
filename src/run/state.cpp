/*
 * Defines the run's shared SearchState, zero-initialised as a static object.
 */
#include "run/state.h"

SearchState state;
