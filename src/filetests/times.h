// Time tests: -atime, -ctime, -mtime, -amin, -cmin, -mmin, -used, -newer,
// -anewer, -cnewer, -newerXY. Each compares one timestamp of the file with a
// reference instant fixed while the command line is parsed, `args.reftime`.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

#include "filetests/numeric.h"

// A timestamp of a file, or a date string (only ever a reference).
enum TimestampSelector : int32_t {
    XVAL_ATIME = 0,
    XVAL_BIRTHTIME = 1,
    XVAL_CTIME = 2,
    XVAL_MTIME = 3,
    XVAL_TIME = 4,
};

struct ReferenceTime {
    TimestampSelector xval; // the file's timestamp -newerXY compares
    ComparisonKind kind;
    struct timespec stamp;
};

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits time_traits;

enum ReferenceError : int32_t {
    REFERENCE_OK = 0,
    REFERENCE_BAD_NUMBER = 1, // not a number, or one too large for a double
    REFERENCE_OVERFLOW = 2,   // the instant it names is out of the time type's range
};

// The reference a relative test's word (N, +N, -N; N may have a fraction and an
// exponent) names: `origin` less N units of `unit_seconds`, with +N meaning
// older than (COMP_LT) and -N newer than (COMP_GT). Fills kind and stamp.
ReferenceError compute_reference_time(const char *word, struct timespec origin,
                                      int64_t unit_seconds, ReferenceTime *ref);

// Whether the file's time `t` passes `ref`: later than the stamp (COMP_GT),
// earlier (COMP_LT), or in the `window` seconds after it (COMP_EQ).
bool compare_time_window(struct timespec t, const ReferenceTime *ref, int64_t window);

// The success rate a time test starts with, from the whole days between its
// reference and `day_start` (for -used, the days the stamp itself holds).
float time_success_rate(const ReferenceTime *ref, struct timespec day_start, bool used);

// The selector of a -newerXY letter: a, B, c, m, t; false for any other.
bool timestamp_letter(char letter, TimestampSelector *xval);

bool parse_time(const ParserTableEntry *entry, char **argv, int *arg_ptr); // -atime -ctime -mtime
bool parse_amin(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_cmin(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_mmin(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_used(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_newer(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_anewer(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_cnewer(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_newerXY(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_atime(Visit *visit, Predicate *pred_ptr);
bool pred_ctime(Visit *visit, Predicate *pred_ptr);
bool pred_mtime(Visit *visit, Predicate *pred_ptr);
bool pred_amin(Visit *visit, Predicate *pred_ptr);
bool pred_cmin(Visit *visit, Predicate *pred_ptr);
bool pred_mmin(Visit *visit, Predicate *pred_ptr);
bool pred_used(Visit *visit, Predicate *pred_ptr);
bool pred_newer(Visit *visit, Predicate *pred_ptr);
bool pred_anewer(Visit *visit, Predicate *pred_ptr);
bool pred_cnewer(Visit *visit, Predicate *pred_ptr);
bool pred_newerXY(Visit *visit, Predicate *pred_ptr);
