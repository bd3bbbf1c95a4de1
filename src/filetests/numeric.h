// Numeric tests: -inum, -links, -uid, -gid, -size; the comparison kinds and the
// number readers other families share.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// Printed and compared as numbers: the values are fixed.
enum ComparisonKind : int32_t {
    COMP_GT = 0,
    COMP_LT = 1,
    COMP_EQ = 2,
};

// args.numeric: -inum, -links, -uid, -gid.
struct NumericComparison {
    ComparisonKind kind;
    uint64_t value;
};

// args.size: -size.
struct SizeComparison {
    ComparisonKind kind;
    int32_t unit_bytes;
    uint64_t units;
};

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits numeric_traits;

// The kind a leading sign of `text` selects ('+': COMP_GT, '-': COMP_LT, none:
// COMP_EQ); returns the text after the sign.
const char *read_comparison_sign(const char *text, ComparisonKind *kind);

// Optional white space, an optional '+', decimal digits and nothing more, at most
// UINT64_MAX. False for anything else (a minus sign included).
bool read_unsigned_number(const char *text, uint64_t *value);

// The strict integer reader of -user, -group, -maxdepth and -mindepth: stops the
// program on an empty text, trailing characters, or a value outside
// -2147483647..2147483646.
int read_decimal_int(const char *text);

// A sign and a number (N, +N, -N) into `cmp`; false when it is not one.
bool read_numeric_argument(const char *word, NumericComparison *cmp);

// Why a -size argument is refused.
enum SizeArgError : int32_t {
    SIZE_ARG_OK = 0,
    SIZE_ARG_EMPTY = 1,    // the word is empty
    SIZE_ARG_BAD_UNIT = 2, // the last character is neither a unit letter nor a digit
    SIZE_ARG_BAD_NUMBER = 3,
};

// Reads a -size argument (N, +N or -N with an optional unit letter) into `cmp`.
SizeArgError read_size_argument(const char *word, SizeComparison *cmp);

// The starting success rates the arguments give.
float links_success_rate(uint64_t n);
float owner_id_success_rate(uint64_t id); // -uid, -gid, -user, -group
float size_success_rate(const SizeComparison &cmp);

// The node of a numeric test (-inum, -links, -uid, -gid) whose argument is the
// next word: null when there is none or it is not a number (the position is then
// left on the word).
Predicate *insert_numeric(char **argv, int *arg_ptr, const ParserTableEntry *entry);

bool parse_inum(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_links(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_uid(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_gid(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_size(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_inum(Visit *visit, Predicate *pred_ptr);
bool pred_links(Visit *visit, Predicate *pred_ptr);
bool pred_uid(Visit *visit, Predicate *pred_ptr);
bool pred_gid(Visit *visit, Predicate *pred_ptr);
bool pred_size(Visit *visit, Predicate *pred_ptr);

// Whether `quantity` stands in the relation `kind` to `n`; false for a kind
// outside the three.
bool compare_quantity(ComparisonKind kind, uint64_t quantity, uint64_t n);
// The file's size in whole units of `unit_bytes`, a partial unit counting as one.
uint64_t size_in_units(off_t size, int32_t unit_bytes);
