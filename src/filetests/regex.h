// Regular-expression tests: -regex, -iregex, and the dialects of -regextype (whose
// option primary is with the others, expr/options.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <regex.h>
#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

// The argument record of a -regex or -iregex node: its compiled pattern, and the
// bytes every whole match must end with (none when tail_length is 0), which let
// most paths be refused without running the engine.
struct RegexTest {
    struct re_pattern_buffer pattern;
    char *tail;
    size_t tail_length;
    // The pattern is ".*" and then its tail: a text that ends with the tail and
    // whose other bytes are plain ASCII characters other than a newline is matched
    // whole without running the engine.
    bool any_then_tail;
};

extern const FamilyTraits regex_traits;

// Syntax flags of a dialect; a flag that is absent means the opposite behaviour.
// The values are the regex engine's own syntax bits (checked where they are used).
enum : int32_t {
    RX_ESCAPES_IN_BRACKETS = 0x1,                // "\" quotes the next character inside [...]
    RX_BACKSLASH_PLUS_QUESTION = 0x2,            // \+ and \? are operators, + and ? ordinary
    RX_CHAR_CLASSES = 0x4,                       // [:alpha:] and the other named classes
    RX_ANCHORS_ANYWHERE = 0x8,                   // ^ and $ anchor wherever they stand
    RX_OPS_ANYWHERE = 0x10,                      // *, +, ? and intervals are operators everywhere
    RX_OPS_INVALID_AT_START = 0x20,              // ... and an error where they have no operand
    RX_DOT_MATCHES_NEWLINE = 0x40,               // . matches a newline
    RX_DOT_NOT_NUL = 0x80,                       // . does not match NUL
    RX_NEGATED_BRACKETS_EXCLUDE_NEWLINE = 0x100, // [^...] never matches a newline
    RX_INTERVALS = 0x200,                        // repeat counts in braces
    RX_NO_PLUS_QUESTION = 0x400,                 // no +, ? or alternation at all
    RX_NEWLINE_IS_ALTERNATION = 0x800,           // a newline in the pattern separates alternatives
    RX_PLAIN_BRACES = 0x1000,                    // intervals are {m,n}, not \{m,n\}
    RX_PLAIN_PARENS = 0x2000,                    // groups are (...), not \(...\)
    RX_NO_BACKREFS = 0x4000,                     // \1 to \9 are not back-references
    RX_PLAIN_BAR = 0x8000,                       // alternation is |, not \|
    RX_EMPTY_RANGE_INVALID = 0x10000,            // [z-a] is an error rather than empty
    RX_UNMATCHED_CLOSE_PAREN_LITERAL = 0x20000,  // an unmatched ) is ordinary
    RX_NO_EXTENSION_OPS = 0x80000,               // no \w, \s, \b, \<, \` and the like
    RX_DEBUG = 0x100000,                         // the engine may trace; matching is unchanged
    RX_BAD_INTERVAL_LITERAL = 0x200000,          // an invalid interval is ordinary text
    RX_IGNORE_CASE = 0x400000,                   // letters match whatever their case
    RX_INTERVAL_INVALID_AT_START = 0x1000000,    // an interval with no operand is an error
};

struct RegexDialect {
    const char *name;
    int32_t flags;
};

// The dialects -regextype accepts, in the order its message lists them.
extern const RegexDialect regex_dialects[];
extern const size_t regex_dialect_count;

// Sets *flags to those of the dialect called exactly `name`; false when there is none.
bool find_regex_dialect(const char *name, int32_t *flags);

// The flags of the dialect called exactly `name`; stops the program, listing the
// valid names, when there is none.
int32_t lookup_regex_dialect(const char *name);

// Groups may nest this deep in a pattern; the engine's parser recurses once per
// level (it overflowed the stack at about 12,000) and its memory grows with the
// square of the depth.
enum : size_t { REGEX_GROUP_NESTING_LIMIT = 1000 };

// An upper bound on how deep the groups of the `length` bytes of `pattern` nest
// under `flags`: every opening of a group counts; a closing one counts only before
// the first bracket expression (inside one a parenthesis is an ordinary character,
// and the bound does not try to tell where it ends).
size_t regex_group_nesting_bound(const char *pattern, size_t length, int32_t flags);

// Compiles the `length` bytes of `text` under `flags` into `test`. Returns null, or
// the engine's message for an invalid pattern, or ours for one whose groups nest
// more than REGEX_GROUP_NESTING_LIMIT deep (then the engine is not called).
const char *compile_regex(RegexTest *test, const char *text, size_t length, int32_t flags);

// Writes to `tail` (room for `length` bytes) the literal bytes that end every text
// matched whole by the `length` bytes of `pattern` in any dialect without
// RX_IGNORE_CASE, and returns how many; 0 when it cannot tell. Only characters
// that are ordinary in every dialect count, and none when the pattern may hold an
// alternation.
size_t regex_literal_tail(const char *pattern, size_t length, char *tail);

// True when the longest match of `test` from the first byte of `text` takes all of
// its `length` bytes.
bool regex_matches_whole(RegexTest *test, const char *text, size_t length);

// The estimated success rate of a -regex pattern.
float regex_success_rate(const char *pattern);

bool parse_regex(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_iregex(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_regex(Visit *visit, Predicate *pred_ptr);
