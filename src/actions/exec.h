// Command actions: -exec, -execdir, -ok, -okdir.
#pragma once

struct Predicate;

// Launches the pending "{} +" batch of every -exec node of `tree` (in order).
void run_pending_exec_batches(Predicate *tree);

// Launches the pending -execdir/-okdir batches and clears state.execdirs_outstanding.
void run_pending_execdir_batches(int dir_fd);
