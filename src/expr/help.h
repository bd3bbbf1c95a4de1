// The usage, help and version texts.
#pragma once

#include <cstdio>

struct ParserTableEntry;

// Writes the usage text to `stream`, after "<program>: message" when `message`
// is not null; exits with `status` when it is not 0.
void usage(FILE *stream, int status, const char *message);

// -help, --help: the usage and the help text on standard output, then exit 0.
bool parse_help(const ParserTableEntry *entry, char **argv, int *arg_ptr);
// -version, --version: the version report and the built-in features, then exit 0.
bool parse_version(const ParserTableEntry *entry, char **argv, int *arg_ptr);
