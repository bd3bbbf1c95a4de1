// Starting the commands of the command actions: one child at a time, waited for.
#pragma once

#include "buildcmd/buildcmd.h"

// Set until the first command is started (which resets SIGCHLD to its default).
extern bool first_launch;

// The builder's run-command routine for the command actions: runs the assembled
// list of the ExecCommand in the state's context, in its directory, and resets the
// list. Nonzero when the command exited with status 0 (or, in the batched form, was
// killed by a signal: the batch is not to be retried).
int launch_command(BuildControl *ctl, BuildState *build_state);
