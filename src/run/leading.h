// Leading options: -H, -L, -P, -D list, -Olevel, -jthreads, "--".
#pragma once

#include <cstdint>

// The most threads -j may ask for.
enum : int { MAX_READ_THREADS = 64 };

// Consumes the leading options; returns the index of the first word not consumed.
int parse_leading_options(int argc, char **argv);

struct DebugOptionName {
    const char *name;
    uint32_t flags;
    const char *description;
};
extern const DebugOptionName debug_option_names[8];
