// The exit check of standard output and standard error, and the buffers of the
// standard streams.
#pragma once

#include <cstdio>

// Gives standard input or standard output (`stream`) a 64 KiB buffer when it is not
// a terminal, so that large amounts of text take few system calls; a terminal keeps
// the usual buffering. Call before anything is read from or written to the stream.
void use_large_buffer(FILE *stream);

// Closes `stream`; true when something written to it was lost (errno tells why,
// or is 0 when only the error indicator was set).
bool close_stream_checked(FILE *stream);

// A write to standard output failed with `errnum` before the exit check: that check
// reports the loss once, with this reason when closing the stream gives none (the
// first one noted counts).
void note_standard_output_error(int errnum);

// Exit hook: "write error" and status 1 when standard output lost data; status 1
// without a message when standard error did.
void close_standard_output();
