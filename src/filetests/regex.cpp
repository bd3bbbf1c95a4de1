/*
 * Turns a pattern argument into a compiled whole-path test and runs it on each visited path. A
 * dialect name maps to syntax flags; the parse functions pass those flags and the pattern to
 * compile_regex, which fills a RegexTest hung on the new predicate node. Besides the engine's
 * compiled pattern, that record may hold a literal tail that every match must end with, found
 * without the engine. regex_matches_whole tries the tail first, so that many paths are settled by
 * a byte comparison, and calls the engine for the rest. The shortcut must give the engine's
 * answer, so the helpers give up on any pattern they can't judge alike for every dialect.
 */
#include "filetests/regex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <langinfo.h>

#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "walk/visit.h"

// The dialect flags are handed to the engine as they are.
static_assert(RX_ESCAPES_IN_BRACKETS == RE_BACKSLASH_ESCAPE_IN_LISTS);
static_assert(RX_BACKSLASH_PLUS_QUESTION == RE_BK_PLUS_QM);
static_assert(RX_CHAR_CLASSES == RE_CHAR_CLASSES);
static_assert(RX_ANCHORS_ANYWHERE == RE_CONTEXT_INDEP_ANCHORS);
static_assert(RX_OPS_ANYWHERE == RE_CONTEXT_INDEP_OPS);
static_assert(RX_OPS_INVALID_AT_START == RE_CONTEXT_INVALID_OPS);
static_assert(RX_DOT_MATCHES_NEWLINE == RE_DOT_NEWLINE);
static_assert(RX_DOT_NOT_NUL == RE_DOT_NOT_NULL);
static_assert(RX_NEGATED_BRACKETS_EXCLUDE_NEWLINE == RE_HAT_LISTS_NOT_NEWLINE);
static_assert(RX_INTERVALS == RE_INTERVALS);
static_assert(RX_NO_PLUS_QUESTION == RE_LIMITED_OPS);
static_assert(RX_NEWLINE_IS_ALTERNATION == RE_NEWLINE_ALT);
static_assert(RX_PLAIN_BRACES == RE_NO_BK_BRACES);
static_assert(RX_PLAIN_PARENS == RE_NO_BK_PARENS);
static_assert(RX_NO_BACKREFS == RE_NO_BK_REFS);
static_assert(RX_PLAIN_BAR == RE_NO_BK_VBAR);
static_assert(RX_EMPTY_RANGE_INVALID == RE_NO_EMPTY_RANGES);
static_assert(RX_UNMATCHED_CLOSE_PAREN_LITERAL == RE_UNMATCHED_RIGHT_PAREN_ORD);
static_assert(RX_NO_EXTENSION_OPS == RE_NO_GNU_OPS);
static_assert(RX_DEBUG == RE_DEBUG);
static_assert(RX_BAD_INTERVAL_LITERAL == RE_INVALID_INTERVAL_ORD);
static_assert(RX_IGNORE_CASE == RE_ICASE);
static_assert(RX_INTERVAL_INVALID_AT_START == RE_CONTEXT_INVALID_DUP);

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine    side   no print stat   type   rate  cost          clean-up
    {pred_regex,  false, false,    false, false, 0.1f, COST_NOTHING, CLEAN_NOTHING},
};
// clang-format on

constexpr int32_t ED_SYNTAX = RX_BACKSLASH_PLUS_QUESTION | RX_CHAR_CLASSES |
                              RX_DOT_MATCHES_NEWLINE | RX_DOT_NOT_NUL | RX_INTERVALS |
                              RX_EMPTY_RANGE_INVALID | RX_INTERVAL_INVALID_AT_START;

} // namespace

// Names are matched exactly, and the order here is the order in which the error message of
// lookup_regex_dialect lists them. "ed", "posix-basic" and "sed" are the same dialect under three
// names.
const RegexDialect regex_dialects[] = {
    {"pathkit-default", RX_DOT_MATCHES_NEWLINE},
    {"awk", RX_ESCAPES_IN_BRACKETS | RX_ANCHORS_ANYWHERE | RX_DOT_MATCHES_NEWLINE | RX_DOT_NOT_NUL |
                RX_PLAIN_PARENS | RX_NO_BACKREFS | RX_PLAIN_BAR | RX_EMPTY_RANGE_INVALID |
                RX_UNMATCHED_CLOSE_PAREN_LITERAL | RX_NO_EXTENSION_OPS},
    {"egrep", RX_CHAR_CLASSES | RX_ANCHORS_ANYWHERE | RX_OPS_ANYWHERE |
                  RX_NEGATED_BRACKETS_EXCLUDE_NEWLINE | RX_NEWLINE_IS_ALTERNATION |
                  RX_PLAIN_PARENS | RX_PLAIN_BAR},
    {"ed", ED_SYNTAX},
    {"quill", 0},
    {"nybo-awk", RX_ESCAPES_IN_BRACKETS | RX_CHAR_CLASSES | RX_ANCHORS_ANYWHERE |
                     RX_DOT_MATCHES_NEWLINE | RX_PLAIN_BRACES | RX_PLAIN_PARENS | RX_PLAIN_BAR |
                     RX_EMPTY_RANGE_INVALID | RX_UNMATCHED_CLOSE_PAREN_LITERAL | RX_DEBUG},
    {"grep", RX_BACKSLASH_PLUS_QUESTION | RX_CHAR_CLASSES | RX_NEGATED_BRACKETS_EXCLUDE_NEWLINE |
                 RX_INTERVALS | RX_NEWLINE_IS_ALTERNATION},
    {"posix-awk", RX_ESCAPES_IN_BRACKETS | RX_CHAR_CLASSES | RX_ANCHORS_ANYWHERE | RX_OPS_ANYWHERE |
                      RX_OPS_INVALID_AT_START | RX_DOT_MATCHES_NEWLINE | RX_DOT_NOT_NUL |
                      RX_INTERVALS | RX_PLAIN_BRACES | RX_PLAIN_PARENS | RX_PLAIN_BAR |
                      RX_EMPTY_RANGE_INVALID | RX_UNMATCHED_CLOSE_PAREN_LITERAL |
                      RX_NO_EXTENSION_OPS},
    {"posix-basic", ED_SYNTAX},
    {"posix-egrep", RX_CHAR_CLASSES | RX_ANCHORS_ANYWHERE | RX_OPS_ANYWHERE |
                        RX_NEGATED_BRACKETS_EXCLUDE_NEWLINE | RX_INTERVALS |
                        RX_NEWLINE_IS_ALTERNATION | RX_PLAIN_BRACES | RX_PLAIN_PARENS |
                        RX_PLAIN_BAR | RX_BAD_INTERVAL_LITERAL},
    {"posix-extended", RX_CHAR_CLASSES | RX_ANCHORS_ANYWHERE | RX_OPS_ANYWHERE |
                           RX_OPS_INVALID_AT_START | RX_DOT_MATCHES_NEWLINE | RX_DOT_NOT_NUL |
                           RX_INTERVALS | RX_PLAIN_BRACES | RX_PLAIN_PARENS | RX_PLAIN_BAR |
                           RX_EMPTY_RANGE_INVALID | RX_UNMATCHED_CLOSE_PAREN_LITERAL},
    {"posix-minimal-basic", RX_CHAR_CLASSES | RX_DOT_MATCHES_NEWLINE | RX_DOT_NOT_NUL |
                                RX_INTERVALS | RX_NO_PLUS_QUESTION | RX_EMPTY_RANGE_INVALID},
    {"sed", ED_SYNTAX},
};
const size_t regex_dialect_count = sizeof regex_dialects / sizeof regex_dialects[0];

const FamilyTraits regex_traits = {rows, sizeof rows / sizeof rows[0]};

// The result is separate from the flags because 0 is a valid set of flags ("quill"). On an unknown
// name *flags is left untouched.
bool find_regex_dialect(const char *name, int32_t *flags) {
    for (const RegexDialect &dialect : regex_dialects)
        if (strcmp(dialect.name, name) == 0) {
            *flags = dialect.flags;
            return true;
        }
    return false;
}

// For callers that can't go on without a dialect: an unknown name ends the program with a message
// listing the valid ones.
int32_t lookup_regex_dialect(const char *name) {
    int32_t flags;
    if (find_regex_dialect(name, &flags))
        return flags;
    // The quoted names, joined by ", ". Kept until the next call, so that a caller
    // which returns from the fatal error (the fuzzer) loses nothing.
    static char *valid = nullptr;
    free(valid);
    valid = nullptr;
    size_t used = 0;
    for (const RegexDialect &dialect : regex_dialects) {
        const char *quoted = quote_for_message(1, dialect.name);
        const size_t length = strlen(quoted);
        // The 3 extra bytes are the separator and the final NUL. With quoted names of 5 and 7
        // bytes, the first pass allocates 8 and leaves used at 5; the second allocates 5 + 7 + 3 =
        // 15, which is exactly 5 + 2 + 7 + 1.
        valid = static_cast<char *>(xrealloc(valid, used + length + 3));
        if (used > 0) {
            memcpy(valid + used, ", ", 2);
            used += 2;
        }
        // The NUL is copied but not counted in `used`, so the next separator overwrites it and the
        // list is a proper string after every pass.
        memcpy(valid + used, quoted, length + 1);
        used += length;
    }
    error(1, 0, "Unknown regular expression type %s; valid types are %s.",
          quote_for_message(0, name), valid);
    abort(); // not reached: error exits with status 1
}

namespace {

// Characters that stand for themselves outside brackets in every dialect, and
// whose escaped form (\w, \1, \<, \' ...) may be an operator.
bool ordinary_everywhere(unsigned char c) {
    // strchr also finds the terminating NUL of its string, so without the test for '\0' a NUL byte
    // would count as ordinary.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("_-/,:=%@~#&;<>!'\" ", c) != nullptr);
}

// Characters that a backslash makes ordinary in every dialect; "]" is not one of
// them, as it may close a bracket expression that takes backslashes literally.
bool ordinary_when_escaped(unsigned char c) {
    return c != '\0' && strchr(".*[^$\\", c) != nullptr;
}

// Whether an ASCII byte in a path is always that character, never part of another:
// true in single-byte character sets and in UTF-8.
bool ascii_bytes_are_characters() {
    // In a character set such as Shift_JIS the second byte of a character can have the value of an
    // ASCII letter, so equal bytes at the end of a path would not prove equal characters.
    return MB_CUR_MAX == 1 || strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Whether every unit of the `length` bytes of `pattern` is one that
// regex_literal_tail keeps: a character that stands for itself in every dialect.
bool all_literal(const char *pattern, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c == '\\') {
            // The increment consumes the escaped character together with its backslash; a
            // backslash with nothing after it is not literal.
            if (i + 1 == length || !ordinary_when_escaped(static_cast<unsigned char>(pattern[++i])))
                return false;
        } else if (!ordinary_everywhere(c)) {
            return false;
        }
    }
    return true;
}

// Whether each of the `length` bytes of `text` is a character that "." matches
// in every dialect and locale where the tail is used: ASCII, neither NUL nor a
// newline.
bool plain_ascii(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0' || c == '\n' || c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// Writes to `tail` the literal characters that every match must end with and returns their number,
// 0 when none are certain. `tail` needs room for `length` bytes and gets no terminating NUL. For
// `.*\.txt` the "." and "*" keep the count at 0, then `\.`, "t", "x" and "t" give ".txt" and 4.
// For `ab*` the final "*" resets the count, since the "b" may be absent.
size_t regex_literal_tail(const char *pattern, size_t length, char *tail) {
    // Either character can separate alternatives in some dialect, and a match of `a|b` need not
    // end in "b". They are refused wherever they stand, even escaped or in brackets.
    if (memchr(pattern, '|', length) != nullptr || memchr(pattern, '\n', length) != nullptr)
        return 0;
    // The tail is the run of ordinary characters since the last unit that is not
    // one; a unit is a character or a backslash and the character it escapes.
    size_t count = 0;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c == '\\') {
            if (i + 1 == length)
                return 0;
            const unsigned char escaped = static_cast<unsigned char>(pattern[++i]);
            if (ordinary_when_escaped(escaped))
                tail[count++] = static_cast<char>(escaped);
            else
                count = 0;
        } else if (ordinary_everywhere(c)) {
            tail[count++] = static_cast<char>(c);
        } else {
            count = 0;
        }
    }
    return count;
}

// Returns a depth that is never below the real nesting of groups, without parsing brackets. In a
// plain-parentheses dialect `((a)(b))` gives 2. An over-estimate is possible: `[)](a)(b)` also
// gives 2, although its groups are not nested.
size_t regex_group_nesting_bound(const char *pattern, size_t length, int32_t flags) {
    const bool plain = (flags & RX_PLAIN_PARENS) != 0;
    bool after_bracket = false;
    size_t depth = 0, deepest = 0;
    for (size_t i = 0; i < length; i++) {
        char c = pattern[i];
        bool escaped = false;
        if (c == '\\' && i + 1 < length) {
            c = pattern[++i];
            escaped = true;
        }
        // From the first unescaped "[" on, a ")" may be a mere member of a bracket expression, so
        // none lowers the depth any more, while each "(" still raises it.
        if (c == '[' && !escaped) {
            after_bracket = true;
        } else if (c == '(' && escaped != plain) {
            // A parenthesis is an operator when it is bare in a plain dialect or escaped in the
            // others, which is what `escaped != plain` says.
            deepest = std::max(deepest, ++depth);
        } else if (c == ')' && escaped != plain && !after_bracket && depth > 0) {
            depth--;
        }
    }
    return deepest;
}

// Returns null on success, otherwise the message to show. The fields are reset first, so after a
// failure the test has no tail. On success `test` owns both the pattern buffer and the tail.
const char *compile_regex(RegexTest *test, const char *text, size_t length, int32_t flags) {
    re_pattern_buffer *pattern = &test->pattern;
    memset(pattern, 0, sizeof *pattern);
    test->tail = nullptr;
    test->tail_length = 0;
    test->any_then_tail = false;
    // Checked before the engine sees the pattern, so that an excessive depth is refused here and
    // not met inside its parser.
    if (regex_group_nesting_bound(text, length, flags) > REGEX_GROUP_NESTING_LIMIT)
        return "the regular expression is nested too deeply: more than 1000 levels of groups";
    pattern->allocated = 100;
    // The buffer has to come from the malloc family, because the engine reallocates it when it
    // needs more room.
    pattern->buffer = static_cast<re_dfa_t *>(xmalloc(pattern->allocated));
    pattern->translate = nullptr;
    pattern->fastmap = nullptr;
    // re_compile_pattern takes its syntax from this global, so it must be set before each
    // compilation. Going through uint32_t keeps a flag in the top bit from being sign-extended
    // into the higher bits of a wider reg_syntax_t.
    re_syntax_options = static_cast<reg_syntax_t>(static_cast<uint32_t>(flags));
    const char *message = re_compile_pattern(text, length, pattern);
    // The tail is compared byte for byte, which would wrongly reject "A.TXT" for a
    // case-insensitive `.*\.txt`.
    if (message == nullptr && (flags & RX_IGNORE_CASE) == 0 && ascii_bytes_are_characters()) {
        char *tail = static_cast<char *>(xmalloc(length + 1));
        test->tail_length = regex_literal_tail(text, length, tail);
        if (test->tail_length > 0)
            test->tail = tail;
        else
            free(tail);
        // True when the pattern is ".*" followed by literals alone. The tail is then all that
        // follows the ".*", and only the characters before it remain to be checked.
        test->any_then_tail = test->tail_length > 0 && length > 2 && text[0] == '.' &&
                              text[1] == '*' && all_literal(text + 2, length - 2);
    }
    return message;
}

// The match must cover all of `text`, as if the pattern were anchored at both ends.
bool regex_matches_whole(RegexTest *test, const char *text, size_t length) {
    if (test->tail_length > 0 &&
        (length < test->tail_length ||
         memcmp(text + length - test->tail_length, test->tail, test->tail_length) != 0))
        return false;
    // With `.*\.txt` and "a/b.txt" the tail has matched, and "a/b" is left for the ".*". A
    // newline, a NUL or a non-ASCII byte there goes to the engine, since whether "." takes it
    // depends on dialect and locale.
    if (test->any_then_tail && plain_ascii(text, length - test->tail_length))
        return true;
    // The engine measures strings in its own offset type.
    if (length > static_cast<size_t>(INT_MAX))
        return false;
    // re_match starts at offset 0 and returns the length matched, or -1 for no match, which never
    // equals `length`. Pattern `a` on "ab" returns 1, not 2, so it fails.
    const regoff_t matched =
        re_match(&test->pattern, text, static_cast<regoff_t>(length), 0, nullptr);
    if (matched == -2)
        xalloc_die(); // the engine's only internal failure is running out of memory
    return matched == static_cast<regoff_t>(length);
}

// A rough guess from the pattern's text: 0.8 for `.*\.txt`, 0.1 for `README`. An escaped special
// character counts too.
float regex_success_rate(const char *pattern) {
    return strpbrk(pattern, "*?[.") != nullptr ? 0.8f : 0.1f;
}

namespace {

// Shared by both tests. The argument is consumed only when there is one, and a pattern that
// doesn't compile ends the program.
bool parse_regex_test(const ParserTableEntry *entry, char **argv, int *arg_ptr, int32_t flags) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *pattern = argv[(*arg_ptr)++];
    // The routine is named outright, as both tests run pred_regex; ignoring case is a property of
    // the compiled pattern.
    Predicate *node = insert_primary_with(entry, pred_regex);
    node->args.regex = new_args(RegexTest{});
    const char *message = compile_regex(node->args.regex, pattern, strlen(pattern), flags);
    if (message != nullptr)
        error(1, 0, "%s", message);
    node->est_success_rate = regex_success_rate(pattern);
    return true;
}

} // namespace

// The dialect in force at this moment is compiled in; changing options.regex_syntax later doesn't
// affect tests already parsed.
bool parse_regex(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_regex_test(entry, argv, arg_ptr, options.regex_syntax);
}

bool parse_iregex(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_regex_test(entry, argv, arg_ptr, options.regex_syntax | RX_IGNORE_CASE);
}

// The subject is the whole path, directories included, so `foo` doesn't match "./foo" but `.*foo`
// does.
bool pred_regex(Visit *visit, Predicate *pred_ptr) {
    return regex_matches_whole(pred_ptr->args.regex, visit->path, strlen(visit->path));
}
