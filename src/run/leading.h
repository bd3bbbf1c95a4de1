// Leading options: -H, -L, -P, -D list, -Olevel, -jthreads, "--".
#pragma once

#include <cstdint>

// Consumes the leading options; returns the index of the first word not consumed.
int parse_leading_options(int argc, char **argv);
