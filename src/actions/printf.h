// -printf FORMAT and -fprintf FILE FORMAT: the format compiler, the line writer,
// and the value texts the long listing shares (mode string, block counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "expr/predicate.h"

enum SegmentType : int32_t {
    KIND_TEXT = 0,   // literal text
    KIND_HALT = 1,   // literal text, then flush and end this file's output
    KIND_FORMAT = 2, // a directive
};

struct FormatSegment {
    SegmentType kind;
    char format_char;     // the directive letter (KIND_FORMAT), else 0
    char aux_format_char; // the time letter after A, B, C or T, else 0
    // KIND_FORMAT: the literal text before the directive, then its "%", flags, width
    // and precision and one conversion character: a format with one conversion.
    char *text;
    int32_t text_length; // bytes taken from the format (not the conversion character)
    FormatSegment *next_segment;
    // KIND_FORMAT only: the bytes of literal text before the "%", and whether the
    // directive has no flags, width or precision, so that its value is written as is.
    int32_t literal_length;
    bool plain;
};

// What compiling a format gives: the segments and what its directives need.
struct CompiledFormat {
    FormatSegment *segments;
    bool need_stat;
    bool need_type;
    CostClass cost;
    // When the format ends inside a directive: that directive, from its "%" on.
    const char *unfinished;
};

// Compiles `format` into segments, warning about unknown escapes and directives;
// false when the format ends inside a directive (see `unfinished`).
bool compile_format(const char *format, CompiledFormat *compiled);

bool parse_printf(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_fprintf(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool pred_fprintf(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);

// Room for any number block_count and the other number texts produce.
enum { NUMBER_TEXT_SIZE = 48 };

// n × from_unit ÷ to_unit in decimal, rounded up when not whole; the text is put
// at the end of `buffer` and the start of it returned.
const char *block_count(uintmax_t n, int from_unit, int to_unit, char buffer[NUMBER_TEXT_SIZE]);
// The same for a plain number, with a "-" before the magnitude when negative.
const char *signed_number_text(intmax_t n, char buffer[NUMBER_TEXT_SIZE]);

// The ten characters of the long listing's mode column, NUL-terminated.
void mode_string(mode_t mode, char out[11]);

// A time as the directive letter of %A, %B, %C or %T asks ("@" the seconds since
// the epoch, "+" date+time, else a strftime letter; "@STX+" carry the fraction).
// Newly allocated.
char *format_time_letter(time_t seconds, long nanoseconds, char letter);
// "Sat Jan  1 12:00:00.0000000000 2000" in local time; newly allocated.
char *format_ctime_style(time_t seconds, long nanoseconds);
