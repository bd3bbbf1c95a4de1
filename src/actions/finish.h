// The end of the run, normal or early (-quit): the work the actions still owe.
#pragma once

struct FTS;

// Stops the threads reading ahead for `walk` (the walk in progress, or null), runs
// the pending batches of commands and flushes or closes every destination.
void finish_pending_work(FTS *walk);
