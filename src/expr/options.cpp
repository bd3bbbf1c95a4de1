#include "expr/options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <error.h>

#include "expr/parser.h"
#include "expr/tree.h"
#include "run/util.h"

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

Predicate *insert_option_noop(const ParserTableEntry *) {
    Predicate *node = insert_primary(noop_row());
    node->pred_func = pred_true;
    node->need_stat = false;
    node->need_type = false;
    node->est_success_rate = 1.0f;
    return node;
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

static bool all_digits(const char *word) {
    if (*word == '\0')
        return false;
    for (; *word != '\0'; ++word)
        if (*word < '0' || *word > '9')
            return false;
    return true;
}

// `word` in base 10 as a signed 32-bit number; either limit of that range
// counts as out of range and ends the run.
static int32_t depth_value(const char *word) {
    errno = 0;
    long value = strtol(word, nullptr, 10);
    if (value > INT32_MAX) {
        value = INT32_MAX;
        errno = ERANGE;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
        errno = ERANGE;
    }
    if (value == INT32_MAX || value == INT32_MIN)
        error(1, errno, "%s", word);
    return static_cast<int32_t>(value);
}

static bool parse_depth_limit(const ParserTableEntry *entry, char **argv, int *arg_ptr,
                              int32_t *field) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *option = argv[*arg_ptr - 1];
    const char *word = argv[(*arg_ptr)++];
    int32_t value = -1;
    if (all_digits(word))
        value = depth_value(word);
    if (value < 0)
        error(1, 0, "Expected a positive decimal integer argument to %s, but got %s", option,
              quote_for_message(0, word));
    *field = value;
    return option_done(entry);
}

bool parse_maxdepth(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_depth_limit(entry, argv, arg_ptr, &options.max_depth);
}

bool parse_mindepth(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_depth_limit(entry, argv, arg_ptr, &options.min_depth);
}

bool parse_daystart(const ParserTableEntry *entry, char **, int *) {
    if (!options.daystart_applied) {
        options.day_start.tv_sec += 86400;
        options.day_start.tv_nsec = 0;
        const time_t now = options.day_start.tv_sec;
        struct tm local;
        if (localtime_r(&now, &local) != nullptr)
            options.day_start.tv_sec -= local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
        else
            options.day_start.tv_sec -= options.day_start.tv_sec % 86400;
        options.daystart_applied = true;
    }
    return option_done(entry);
}

bool parse_true(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = insert_primary(entry);
    node->need_stat = false;
    node->need_type = false;
    node->est_success_rate = 1.0f;
    return true;
}

bool parse_false(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = insert_primary(entry);
    node->need_stat = false;
    node->need_type = false;
    node->side_effects = false;
    node->no_default_print = false;
    node->est_success_rate = 0.0f;
    return true;
}

bool pred_true(const char *, struct stat *, Predicate *) {
    return true;
}

bool pred_false(const char *, struct stat *, Predicate *) {
    return false;
}
