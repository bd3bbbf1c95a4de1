// The usage text.
#pragma once

#include <cstdio>

// Writes the usage text to `stream`, after "<program>: message" when `message`
// is not null; exits with `status` when it is not 0.
void usage(FILE *stream, int status, const char *message);
