// Output destinations shared by every printing action, and the plain print actions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "node/traits.h"
#include "text/quote.h"

struct FormatSegment;
struct Predicate;

struct OutputFile {
    FormatSegment *segments; // -printf/-fprintf only
    FILE *stream;            // null while a named file is not open (or once it is closed)
    const char *display_name;
    bool to_terminal;
    QuotingOptions quoting;
};

// Fills `record` for the destination `name`: "/dev/stdout" and "/dev/stderr" are the
// standard streams; any other name is a file, opened only by
// open_named_destinations, once the whole command line has been accepted (a
// refused one changes no file). Until then its stream is null.
void name_output_destination(const char *name, OutputFile *record);
// The same in a record of its own, for a node's argument member.
OutputFile *new_output_destination(const char *name);

// Opens (creating or truncating) the file of every node on `list` whose destination
// is one, in the order of the list; ends the run when one cannot be opened.
void open_named_destinations(Predicate *list);

// fopen that never returns a stream on descriptor 0, 1 or 2; null with errno.
FILE *open_stream_safely(const char *name, const char *mode);

// Writes `text` through the one-conversion `format`; on a terminal the text is
// rendered with `quoting` and cleaned of unprintable characters first.
void write_quoted_name(FILE *stream, bool to_terminal, const QuotingOptions *quoting,
                       const char *format, const char *text);

// Replaces unprintable characters in place; returns the new length.
size_t replace_unprintable(char *buffer, size_t length);

// A write to `stream` (named `display_name` in messages) failed: the first failure
// of a stream is reported with errno's text, later ones only keep the exit status
// raised, so that a full disk gives one message, not one per file. Output lost on
// standard output is left to the exit check ("write error" and the reason).
void report_destination_failure(FILE *stream, const char *display_name);

// The clean-up step of one node: flush or close its destination.
void finish_output_file(Predicate *node);
