// Lets a fuzz target survive the program's fatal paths. The program ends a run
// with error(status != 0, ...) or exit; in the fuzz targets both are replaced (the
// program's code is the same as in the real programs) by routines that format the
// message as the real one would and, while an input is being tried, go back to the
// fuzzer instead of ending the process. A fatal error unwinds the program's frames;
// exit itself (the help and version texts) jumps back.
//
// What a fatal error leaves allocated or open is what the real program still held
// when it ended, not a leak: once the target has released what it knows of, the
// rest of what the input allocated is excluded from the leak checks and the
// descriptors it opened are closed. After a normal return, so are the blocks that
// the target names as kept (keep_reachable_from). The leak checks are made here (a
// target that uses this routine may turn off the fuzzer's own, which would stop at
// every fatal path): after every input that returns with other blocks allocated.
#pragma once

#include <cstddef>

// Calls body(context), then release(context). True when the body returned; false
// when it stopped through a fatal error or exit, with *status the status it would
// have exited with.
bool returns_normally(void (*body)(void *), void (*release)(void *), void *context, int *status);

// For `release`: the blocks the input allocated that can be reached from `roots`
// (pointers to the starts of blocks, followed from word to word) belong to what the
// program keeps until it exits, and are not leaks when they are left allocated.
void keep_reachable_from(void *const *roots, size_t count);
