// Lets a fuzz target survive the program's fatal paths. The program ends a run
// with error(status != 0, ...) or exit; in the fuzz targets both are replaced (the
// program's code is the same as in the real programs) by routines that format the
// message as the real one would and, while an input is being tried, go back to the
// fuzzer instead of ending the process. A fatal error unwinds the program's frames,
// so that what they hold is released as the real exit would release it; exit
// itself (the help and version texts) jumps back.
#pragma once

// Calls body(context). True when it returned; false when it stopped through a
// fatal error or exit, with *status the status it would have exited with.
bool returns_normally(void (*body)(void *), void *context, int *status);
