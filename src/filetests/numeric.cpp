/*
 * Parses and evaluates the tests that compare a number from a file's status with an argument of
 * the form N, +N or -N. The sign becomes a comparison kind and the digits a 64-bit value; both go
 * into a record on the node together with a starting success rate. At run time each pred_ routine
 * takes one status field and lets compare_quantity decide, with sizes first rounded up to units.
 * The status must therefore be filled in before these routines run. The readers work without a
 * node, and read_decimal_int differs from the others in that it stops the program itself.
 */
#include "filetests/numeric.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>

#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine   side   no print stat  type   rate       cost
    {pred_inum,  false, false,    true, true,  0.000001f, COST_STAT_INFO, CLEAN_NOTHING},
    {pred_links, false, false,    true, true,  0.99f,     COST_STAT_INFO, CLEAN_NOTHING},
    {pred_uid,   false, false,    true, true,  0.99f,     COST_STAT_INFO, CLEAN_NOTHING},
    {pred_gid,   false, false,    true, true,  0.99f,     COST_STAT_INFO, CLEAN_NOTHING},
    {pred_size,  false, false,    true, false, 0.01f,     COST_STAT_INFO, CLEAN_NOTHING},
};
// clang-format on

bool is_digit(char c) {
    // Takes a plain char as it is; isdigit would need it converted to unsigned char first.
    return c >= '0' && c <= '9';
}

const char *kind_word(ComparisonKind kind) {
    switch (kind) {
    case COMP_GT:
        return "gt";
    case COMP_LT:
        return "lt";
    case COMP_EQ:
        return "eq";
    }
    return "?";
}

const char *kind_symbol(ComparisonKind kind) {
    switch (kind) {
    case COMP_GT:
        return " >";
    case COMP_LT:
        return " <";
    case COMP_EQ:
        return " =";
    }
    return " ?";
}

// The largest unit, 1073741824, still fits the signed 32-bit field.
struct SizeUnit {
    char letter;
    int32_t bytes;
};

// Letters are case-sensitive: 'k' is a unit, 'K' is not. 'b' names the same 512 bytes that a
// number without a letter gets.
const SizeUnit size_units[] = {
    {'b', 512}, {'c', 1}, {'w', 2}, {'k', 1024}, {'M', 1048576}, {'G', 1073741824},
};

const SizeUnit *find_size_unit(char letter) {
    for (const SizeUnit &unit : size_units)
        if (unit.letter == letter)
            return &unit;
    return nullptr;
}

// The rate function sees the number but not the sign, so 5 and +5 start with the same rate. False
// leaves the position on the word.
bool parse_numeric_with_rate(const ParserTableEntry *entry, char **argv, int *arg_ptr,
                             float (*rate)(uint64_t)) {
    Predicate *node = insert_numeric(argv, arg_ptr, entry);
    if (node == nullptr)
        return false;
    node->est_success_rate = rate(node->args.numeric->value);
    return true;
}

float inum_rate(uint64_t) {
    return 0.000001f;
}

} // namespace

const FamilyTraits numeric_traits = {rows, sizeof rows / sizeof rows[0]};

// Takes off one sign at most. A second plus is left for read_unsigned_number, which accepts it, so
// "++3" reads as greater than 3, while "+-3" fails there.
const char *read_comparison_sign(const char *text, ComparisonKind *kind) {
    switch (*text) {
    case '+':
        *kind = COMP_GT;
        return text + 1;
    case '-':
        *kind = COMP_LT;
        return text + 1;
    default:
        *kind = COMP_EQ;
        return text;
    }
}

// *value is written only on success.
bool read_unsigned_number(const char *text, uint64_t *value) {
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '+')
        p++;
    if (!is_digit(*p))
        return false;
    uint64_t n = 0;
    for (; is_digit(*p); p++) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests for overflow before it can happen. With n at 1844674407370955161, digit 5 gives a
        // limit equal to n and is accepted as UINT64_MAX; digit 6 lowers the limit by one and is
        // refused.
        if (n > (UINT64_MAX - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    if (*p != '\0')
        return false;
    *value = n;
    return true;
}

// The checks run in a fixed order: range, then suffix, then empty text. The order decides which
// message a word with several faults gets.
int read_decimal_int(const char *text) {
    char *end;
    // Cleared so that the range check below can tell a typed extreme from an overflow:
    // "2147483647" is refused with errno 0 and no error text, "2147483648" with ERANGE.
    errno = 0;
    long value = strtol(text, &end, 10);
    // The accepted range is that of a 32-bit long whose extremes mean overflow,
    // whatever the width of long here.
    if (value > INT32_MAX) {
        value = INT32_MAX;
        errno = ERANGE;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
        errno = ERANGE;
    }
    if (value == INT32_MAX || value == INT32_MIN)
        error(1, errno, "%s", text);
    // When nothing was converted, `end` is the start of the text, so "abc" is refused here as its
    // own suffix. Only an empty text gets as far as the next check.
    if (*end != '\0')
        error(1, 0, "Unexpected suffix %s on %s", quote_for_message(0, end),
              quote_for_message(1, text));
    if (end == text)
        error(1, 0, "Expected an integer: %s", quote_for_message(0, text));
    return static_cast<int>(value);
}

// The kind may already be set when false is returned, so `cmp` must not be used then.
bool read_numeric_argument(const char *word, NumericComparison *cmp) {
    return read_unsigned_number(read_comparison_sign(word, &cmp->kind), &cmp->value);
}

float links_success_rate(uint64_t n) {
    if (n == 1)
        return 0.99f;
    if (n == 2)
        return 0.01f;
    return 0.001f;
}

// Low ids are the system's own and own most files.
float owner_id_success_rate(uint64_t id) {
    return id > 99 ? 0.2f : 0.99f;
}

// Compares in bytes so that different units can share one limit. The limit itself belongs to the
// lower side: more than 20 units of 1024 bytes is 20480 and gives 0.9, more than 20481 single
// bytes gives 0.1.
float size_success_rate(const SizeComparison &cmp) {
    const uint64_t bytes = static_cast<uint64_t>(cmp.unit_bytes) * cmp.units;
    switch (cmp.kind) {
    case COMP_GT:
        return bytes > 20480 ? 0.1f : 0.9f;
    case COMP_LT:
        return bytes > 20480 ? 0.9f : 0.1f;
    case COMP_EQ:
        break;
    }
    // An exact size is a rare match, whatever the size.
    return 0.01f;
}

bool compare_quantity(ComparisonKind kind, uint64_t quantity, uint64_t n) {
    switch (kind) {
    case COMP_GT:
        return quantity > n;
    case COMP_LT:
        return quantity < n;
    case COMP_EQ:
        return quantity == n;
    }
    return false;
}

// The word is read into a local record before the node is inserted, so a bad number leaves the
// tree and the position untouched. The position advances only once the node has its record.
Predicate *insert_numeric(char **argv, int *arg_ptr, const ParserTableEntry *entry) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return nullptr;
    NumericComparison cmp;
    if (!read_numeric_argument(word, &cmp))
        return nullptr;
    Predicate *node = insert_primary(entry);
    node->args.numeric = new_args(cmp);
    ++*arg_ptr;
    if (options.debug_flags & DEBUG_TREE) {
        fprintf(stderr, "inserting %s\n", node->p_name);
        fprintf(stderr, "    type: %s    %s  ", kind_word(cmp.kind), kind_symbol(cmp.kind));
        fprintf(stderr, "%" PRIu64 "\n", cmp.value);
    }
    return node;
}

// Splits off the unit letter, then reads the rest as sign and number: "+7c" gives unit 1, kind
// COMP_GT and 7 units. A lone "k" leaves an empty number and is refused as such. `cmp` can be
// partly filled on a bad number.
SizeArgError read_size_argument(const char *word, SizeComparison *cmp) {
    const size_t length = strlen(word);
    if (length == 0)
        return SIZE_ARG_EMPTY;
    const char last = word[length - 1];
    size_t number_length = length;
    if (const SizeUnit *unit = find_size_unit(last)) {
        cmp->unit_bytes = unit->bytes;
        number_length--;
    } else if (is_digit(last)) {
        cmp->unit_bytes = 512;
    } else {
        return SIZE_ARG_BAD_UNIT;
    }
    // The number reader accepts nothing after the digits, so it gets a copy that ends before the
    // unit letter; `word` is left unchanged.
    char *number = static_cast<char *>(xmalloc(number_length + 1));
    memcpy(number, word, number_length);
    number[number_length] = '\0';
    const bool valid = read_unsigned_number(read_comparison_sign(number, &cmp->kind), &cmp->units);
    free(number);
    return valid ? SIZE_ARG_OK : SIZE_ARG_BAD_NUMBER;
}

// Rounds up by the remainder instead of adding unit_bytes - 1 first, which could overflow for
// sizes near the top of off_t. With units of 512, size 512 gives 1 and 513 gives 2. `unit_bytes`
// must not be zero.
uint64_t size_in_units(off_t size, int32_t unit_bytes) {
    const off_t whole = size / unit_bytes;
    return static_cast<uint64_t>(size % unit_bytes != 0 ? whole + 1 : whole);
}

bool parse_inum(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_numeric_with_rate(entry, argv, arg_ptr, inum_rate);
}

bool parse_links(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_numeric_with_rate(entry, argv, arg_ptr, links_success_rate);
}

bool parse_uid(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_numeric_with_rate(entry, argv, arg_ptr, owner_id_success_rate);
}

bool parse_gid(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_numeric_with_rate(entry, argv, arg_ptr, owner_id_success_rate);
}

// A missing word returns false, but a malformed one stops the program with its own message.
bool parse_size(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    const size_t length = strlen(word);
    // Kept apart because the messages need it and the word itself is shortened further down.
    const char last = length > 0 ? word[length - 1] : '\0';
    SizeComparison cmp;
    switch (read_size_argument(word, &cmp)) {
    case SIZE_ARG_OK:
        break;
    case SIZE_ARG_EMPTY:
        error(1, 0, "invalid null argument to -size");
        break;
    case SIZE_ARG_BAD_UNIT:
        error(1, 0, "invalid -size type `%c'", last);
        break;
    case SIZE_ARG_BAD_NUMBER:
        // Prints the word in two pieces, all but the last character and then that character. The
        // word is not empty here, so length - 1 cannot wrap.
        error(1, 0, "Invalid argument `%.*s%c' to -size", static_cast<int>(length - 1), word, last);
        break;
    }
    // Later displays of the argument show it without its unit letter.
    if (!is_digit(last))
        word[length - 1] = '\0';
    Predicate *node = insert_primary(entry);
    node->args.size = new_args(cmp);
    node->est_success_rate = size_success_rate(cmp);
    ++*arg_ptr;
    return true;
}

bool pred_inum(Visit *visit, Predicate *pred_ptr) {
    const NumericComparison &cmp = *pred_ptr->args.numeric;
    return compare_quantity(cmp.kind, static_cast<uint64_t>(visit->status.st_ino), cmp.value);
}

bool pred_links(Visit *visit, Predicate *pred_ptr) {
    const NumericComparison &cmp = *pred_ptr->args.numeric;
    return compare_quantity(cmp.kind, static_cast<uint64_t>(visit->status.st_nlink), cmp.value);
}

bool pred_uid(Visit *visit, Predicate *pred_ptr) {
    const NumericComparison &cmp = *pred_ptr->args.numeric;
    return compare_quantity(cmp.kind, static_cast<uint64_t>(visit->status.st_uid), cmp.value);
}

bool pred_gid(Visit *visit, Predicate *pred_ptr) {
    const NumericComparison &cmp = *pred_ptr->args.numeric;
    return compare_quantity(cmp.kind, static_cast<uint64_t>(visit->status.st_gid), cmp.value);
}

// Because of the rounding, less than one unit of 1048576 bytes matches only empty files: a file of
// a single byte already counts as 1.
bool pred_size(Visit *visit, Predicate *pred_ptr) {
    const SizeComparison &cmp = *pred_ptr->args.size;
    return compare_quantity(cmp.kind, size_in_units(visit->status.st_size, cmp.unit_bytes),
                            cmp.units);
}
