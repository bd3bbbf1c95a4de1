// Command actions: -exec, -execdir, -ok, -okdir.
#pragma once

struct Predicate;

// Launches the pending "{} +" batch of every -exec node of `tree` (in order).
void run_pending_exec_batches(Predicate *tree);

// For an -execdir or -okdir node: true, with whether it uses the "{} +" form and
// the arguments assembled so far for its command; false for any other node.
bool execdir_assembled_arguments(const Predicate *node, bool *batched, int *count,
                                 char *const **arguments);

// Launches the pending -execdir/-okdir batches and clears state.execdirs_outstanding.
void run_pending_execdir_batches(int dir_fd);
