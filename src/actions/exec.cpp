#include "actions/exec.h"

#include "run/state.h"

// The command actions are not built yet: nothing can be pending.
void run_pending_exec_batches(Predicate *) {}

bool execdir_assembled_arguments(const Predicate *, bool *, int *, char *const **) {
    return false;
}

void run_pending_execdir_batches(int) {
    state.execdirs_outstanding = false;
}
