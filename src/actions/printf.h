// -printf FORMAT and -fprintf FILE FORMAT: the format compiler and the line writer.
// Their argument record is the output destination (OutputFile, actions/output.h),
// whose `segments` hold the compiled format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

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

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;
enum CostClass : int32_t;

extern const FamilyTraits printf_traits;

// Something the compiler warns about: an unknown escape (`\q`) or directive (`%z`).
struct FormatWarning {
    bool escape;
    char character; // 0 for a backslash that ends the format
};

// What compiling a format gives: the segments, what its directives need, and
// what to warn about.
struct CompiledFormat {
    FormatSegment *segments;
    bool need_stat;
    bool need_type;
    CostClass cost;
    FormatWarning *warnings;
    size_t warning_count;
    // When the format ends inside a directive: that directive, from its "%" on.
    const char *unfinished;
    // When a directive's width or precision is above INT_MAX, the most printf takes:
    // that directive, from its "%" through its letters, `oversized_length` bytes.
    const char *oversized;
    size_t oversized_length;
};

// Compiles `format` into segments; false when the format ends inside a directive
// (see `unfinished`) or has one whose width or precision is too large (see
// `oversized`). Writes nothing and reads no global.
bool compile_format(const char *format, CompiledFormat *compiled);
// Frees what compile_format allocated (a node's segments live for the whole run).
void free_compiled_format(CompiledFormat *compiled);

bool parse_printf(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_fprintf(const ParserTableEntry *entry, char **argv, int *arg_ptr);

// The routine of both primaries: writes one file's line.
bool pred_fprintf(Visit *visit, Predicate *pred_ptr);
