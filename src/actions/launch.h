// Starting the commands of the command actions: one child at a time, waited for.
#pragma once

#include "buildcmd/buildcmd.h"

// Set until the first command is started (which resets SIGCHLD to its default).
extern bool first_launch;

// The builder's run-command routine for the command actions: runs the assembled
// list of the ExecCommand in the state's context, in its directory, and resets the
// list. Nonzero when the command exited with status 0 or was killed by a signal
// (which is reported and fails the run).
int launch_command(BuildControl *ctl, BuildState *build_state);
