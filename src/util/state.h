// The run's outcome so far and the work it still owes: what belongs to the whole
// run, not to the entry being visited (which every predicate is given: walk/visit.h).
#pragma once

#include <cstdint>

struct SearchState {
    int32_t exit_status;
    // Batched -execdir commands hold names that are still to be run.
    bool execdirs_outstanding;
};

extern SearchState state;
