// The exit check of standard output and standard error.
#pragma once

#include <cstdio>

// Closes `stream`; true when something written to it was lost (errno tells why,
// or is 0 when only the error indicator was set).
bool close_stream_checked(FILE *stream);

// Exit hook: "write error" and status 1 when standard output lost data; status 1
// without a message when standard error did.
void close_standard_output();
