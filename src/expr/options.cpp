/*
 * Records each option by writing to the shared `options` while the command line is parsed, then
 * adds an always-true node through insert_option_noop, which takes the table's no-op row and not
 * the option's own. The two depth limits share one path: parse_depth_word judges the word, and
 * parse_depth_limit consumes it and reports a bad one. -true and -false write no option and insert
 * nodes of their own rows.
 */
#include "expr/options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <error.h>

#include "expr/parser.h"
#include "filetests/regex.h"
#include "filetests/zonetime.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"

// clang-format off
static const PrimaryTraits rows[] = {
    // routine   side   no print stat   type   rate  cost
    {pred_true,  false, false,    false, false, 1.0f, COST_NOTHING}, // -true and the no-op nodes
    {pred_false, false, false,    false, false, 0.0f, COST_NOTHING},
};
// clang-format on

const FamilyTraits option_traits = {rows, sizeof rows / sizeof rows[0]};

// The first ARG_NOOP row is found once and kept in a function static, so later options skip the
// scan.
static const ParserTableEntry *noop_row() {
    static const ParserTableEntry *row = nullptr;
    if (row == nullptr) {
        for (const ParserTableEntry *r = primary_table; r->parser_name != nullptr; ++r) {
            if (r->type == ARG_NOOP) {
                row = r;
                break;
            }
        }
        if (row == nullptr)
            internal_error("the primary table has a no-op row");
    }
    return row;
}

// The argument is ignored because option rows carry a null evaluation routine and null traits; a
// node needs the no-op row, which has pred_true.
Predicate *insert_option_noop(const ParserTableEntry *) {
    return insert_primary(noop_row());
}

// The common end of every option that takes no argument.
static bool option_done(const ParserTableEntry *entry) {
    insert_option_noop(entry);
    return true;
}

bool parse_depth(const ParserTableEntry *entry, char **, int *) {
    options.dir_before_contents = false;
    options.depth_explicit = true;
    return option_done(entry);
}

bool parse_d(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (options.warnings)
        error(0, 0,
              "warning: the -d option is deprecated; please use -depth instead, because the "
              "latter is a POSIX-compliant feature.");
    return parse_depth(entry, argv, arg_ptr);
}

bool parse_follow(const ParserTableEntry *entry, char **, int *) {
    select_follow_mode(FOLLOW_ALWAYS);
    return option_done(entry);
}

bool parse_ignore_race(const ParserTableEntry *entry, char **, int *) {
    options.ignore_readdir_race = true;
    return option_done(entry);
}

bool parse_noignore_race(const ParserTableEntry *entry, char **, int *) {
    options.ignore_readdir_race = false;
    return option_done(entry);
}

bool parse_noleaf(const ParserTableEntry *entry, char **, int *) {
    options.leaf_opt_disabled = true;
    return option_done(entry);
}

bool parse_xdev(const ParserTableEntry *entry, char **, int *) {
    options.same_file_system = true;
    return option_done(entry);
}

bool parse_warn(const ParserTableEntry *entry, char **, int *) {
    options.warnings = true;
    return option_done(entry);
}

bool parse_nowarn(const ParserTableEntry *entry, char **, int *) {
    options.warnings = false;
    return option_done(entry);
}

// Refuses forms that strtol would take without complaint: `+5`, a leading blank, `5x` read as 5,
// and an empty word read as 0. `007` passes and is read as decimal 7.
static bool all_digits(const char *word) {
    if (*word == '\0')
        return false;
    for (; *word != '\0'; ++word)
        if (*word < '0' || *word > '9')
            return false;
    return true;
}

DepthParse parse_depth_word(const char *word, int32_t *value) {
    if (!all_digits(word))
        return DEPTH_NOT_A_NUMBER;
    // strtol leaves errno alone on success, so an ERANGE left by an earlier call would reject a
    // good number.
    errno = 0;
    const long number = strtol(word, nullptr, 10);
    // Where long has 64 bits, 2147483648 converts without ERANGE and the comparison catches it.
    // Where it has 32, strtol clamps to 2147483647, so ERANGE must be tested before the
    // DEPTH_AT_LIMIT check below.
    if (errno == ERANGE || number > INT32_MAX)
        return DEPTH_OUT_OF_RANGE;
    if (number == INT32_MAX)
        return DEPTH_AT_LIMIT;
    *value = static_cast<int32_t>(number);
    return DEPTH_OK;
}

// For `-maxdepth 3`, *arg_ptr enters at the `3`: the option name for messages is one word back,
// and *arg_ptr leaves one past it. A refused word never reaches option_done, since error() with
// status 1 exits.
static bool parse_depth_limit(const ParserTableEntry *entry, char **argv, int *arg_ptr,
                              int32_t *field) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *option = argv[*arg_ptr - 1];
    const char *word = argv[(*arg_ptr)++];
    switch (parse_depth_word(word, field)) {
    case DEPTH_OK:
        break;
    case DEPTH_NOT_A_NUMBER:
        error(1, 0, "Expected a positive decimal integer argument to %s, but got %s", option,
              quote_for_message(0, word));
        break;
    case DEPTH_AT_LIMIT:
        error(1, 0, "%s", word);
        break;
    case DEPTH_OUT_OF_RANGE:
        error(1, ERANGE, "%s", word);
        break;
    }
    return option_done(entry);
}

bool parse_maxdepth(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_depth_limit(entry, argv, arg_ptr, &options.max_depth);
}

bool parse_mindepth(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_depth_limit(entry, argv, arg_ptr, &options.min_depth);
}

bool parse_daystart(const ParserTableEntry *entry, char **, int *) {
    // The stored start is taken to lie 24 hours before the present. Without the flag, a second
    // -daystart would add 86400 to a midnight already stored and land on the next day.
    if (!options.daystart_applied) {
        // From the calendar date, not by taking the time of day away: on the day
        // the clocks change, the hours since midnight are not the clock's.
        const time_t now = options.day_start.tv_sec + 86400;
        time_t midnight;
        // The fallback's double remainder keeps times before 1970 rounding down: now = -1 gives
        // 86399 and midnight -86400, while now = 90000 gives 3600 and midnight 86400.
        if (!local_day_start(now, &midnight))
            midnight = now - (now % 86400 + 86400) % 86400; // universal midnight
        options.day_start.tv_sec = midnight;
        options.day_start.tv_nsec = 0;
        options.daystart_applied = true;
    }
    return option_done(entry);
}

bool parse_true(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool parse_false(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool pred_true(Visit *, Predicate *) {
    return true;
}

bool pred_false(Visit *, Predicate *) {
    return false;
}

// The null check comes before the increment, so a missing dialect word leaves *arg_ptr where it
// was.
bool parse_regextype(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    options.regex_syntax = lookup_regex_dialect(argv[(*arg_ptr)++]);
    insert_option_noop(entry);
    return true;
}
