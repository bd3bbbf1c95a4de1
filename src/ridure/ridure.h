// ridure: the character pairs of each name of a list that follow the part it
// shares with the name before it.
#pragma once

#include <cstdio>

// Reads lines from `in` until its end and writes, for each, the pairs of characters
// after its common prefix with the previous line, one pair and a newline per pair.
// A read error ends the program with "read error".
void write_front_pairs(FILE *in, FILE *out);

// The whole program: start-up, the pairs of standard input onto standard output.
int ridure_main(int argc, char **argv);
