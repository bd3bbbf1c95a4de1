// Starting the commands of the command actions: one child at a time, waited for.
#pragma once

#include <atomic>
#include <cstdint>

#include "buildcmd/buildcmd.h"

// Moved on when a command starts and again when it has ended (and around -ok's
// question, while someone else may change the tree): a directory read at one value is
// as the walk would find it only while the value stays the same.
extern std::atomic<uint64_t> tree_changes;
inline void note_tree_change() {
    tree_changes.fetch_add(1, std::memory_order_acq_rel);
}

// Set until the first command is started (which resets SIGCHLD to its default).
extern bool first_launch;

// The builder's run-command routine for the command actions: runs the assembled
// list of the ExecCommand in the state's context, in its directory, and resets the
// list. Nonzero when the command exited with status 0 or was killed by a signal
// (which is reported and fails the run).
int launch_command(BuildControl *ctl, BuildState *build_state);
