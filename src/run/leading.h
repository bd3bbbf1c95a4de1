// Leading options: -H, -L, -P, -D list, -Olevel, "--".
#pragma once

#include <cstdint>

// Consumes the leading options; returns the index of the first word not consumed.
int parse_leading_options(int argc, char **argv);

struct DebugOptionName {
    const char *name;
    uint32_t flags;
    const char *description;
};
extern const DebugOptionName debug_option_names[7];
