/*
 * Maps each primary's name to its kind, parse routine, evaluation routine and traits, and finds
 * the row for a command-line word. lookup_primary is the entry for raw words: it tries the
 * -newerXY shape first, then drops one dash and lets find_parser scan the table up to the row with
 * a null name. On the way it keeps first_non_option, the state behind the warning about late
 * options, so words have to be looked up in command-line order and the pointer cleared before
 * another expression.
 */
#include "expr/parser.h"
#include "expr/evaluate.h"

#include <cstring>
#include <error.h>

#include "actions/control.h"
#include "actions/exec.h"
#include "actions/ls.h"
#include "actions/print.h"
#include "actions/printf.h"
#include "expr/help.h"
#include "expr/operators.h"
#include "expr/options.h"
#include "filetests/names.h"
#include "filetests/numeric.h"
#include "filetests/owners.h"
#include "filetests/regex.h"
#include "filetests/times.h"
#include "filetests/types.h"
#include "util/options.h"

// Rows whose family is not in the program yet have no routines: the driver
// reports such a word as an unknown predicate. The comment on each such row
// names the routines that belong there. Not formatted, so that filling in one
// row leaves its neighbours' comments where they are.
// clang-format off
const ParserTableEntry primary_table[] = {
    {ARG_PUNCTUATION, "!", parse_negate, pred_negate, &operator_traits},
    {ARG_PUNCTUATION, "not", parse_negate, pred_negate, &operator_traits},
    {ARG_PUNCTUATION, "(", parse_openparen, pred_openparen, &operator_traits},
    {ARG_PUNCTUATION, ")", parse_closeparen, pred_closeparen, &operator_traits},
    {ARG_PUNCTUATION, ",", parse_comma, pred_comma, &operator_traits},
    {ARG_PUNCTUATION, "a", parse_and, pred_and, &operator_traits},
    {ARG_TEST, "amin", parse_amin, pred_amin, &time_traits},
    {ARG_PUNCTUATION, "and", parse_and, pred_and, &operator_traits},
    {ARG_TEST, "anewer", parse_anewer, pred_anewer, &time_traits},
    {ARG_TEST, "atime", parse_time, pred_atime, &time_traits},
    {ARG_TEST, "cmin", parse_cmin, pred_cmin, &time_traits},
    {ARG_TEST, "cnewer", parse_cnewer, pred_cnewer, &time_traits},
    {ARG_TEST, "ctime", parse_time, pred_ctime, &time_traits},
    {ARG_POSITIONAL_OPTION, "daystart", parse_daystart, nullptr, nullptr},
    {ARG_ACTION, "delete", parse_delete, pred_delete, &control_traits},
    {ARG_OPTION, "d", parse_d, nullptr, nullptr},
    {ARG_OPTION, "depth", parse_depth, nullptr, nullptr},
    {ARG_TEST, "empty", parse_empty, pred_empty, &owner_traits},
    {ARG_ACTION, "exec", parse_exec, pred_exec, &exec_traits},
    {ARG_TEST, "executable", parse_access, pred_executable, &owner_traits},
    {ARG_ACTION, "execdir", parse_execdir, pred_execdir, &exec_traits},
    {ARG_ACTION, "fls", parse_fls, pred_fls, &ls_traits},
    {ARG_POSITIONAL_OPTION, "follow", parse_follow, nullptr, nullptr},
    {ARG_ACTION, "fprint", parse_fprint, pred_fprint, &print_traits},
    {ARG_ACTION, "fprint0", parse_fprint0, pred_fprint0, &print_traits},
    {ARG_ACTION, "fprintf", parse_fprintf, pred_fprintf, &printf_traits},
    {ARG_TEST, "fstype", parse_fstype, pred_fstype, &owner_traits},
    {ARG_TEST, "gid", parse_gid, pred_gid, &numeric_traits},
    {ARG_TEST, "group", parse_group, pred_group, &owner_traits},
    {ARG_OPTION, "ignore_readdir_race", parse_ignore_race, nullptr, nullptr},
    {ARG_TEST, "ilname", parse_ilname, pred_ilname, &name_traits},
    {ARG_TEST, "iname", parse_iname, pred_iname, &name_traits},
    {ARG_TEST, "inum", parse_inum, pred_inum, &numeric_traits},
    {ARG_TEST, "ipath", parse_ipath, pred_ipath, &name_traits},
    {ARG_TEST, "iregex", parse_iregex, nullptr, &regex_traits},
    {ARG_TEST, "iwholename", parse_iwholename, nullptr, &name_traits},
    {ARG_TEST, "links", parse_links, pred_links, &numeric_traits},
    {ARG_TEST, "lname", parse_lname, pred_lname, &name_traits},
    {ARG_ACTION, "ls", parse_ls, pred_ls, &ls_traits},
    {ARG_OPTION, "maxdepth", parse_maxdepth, nullptr, nullptr},
    {ARG_OPTION, "mindepth", parse_mindepth, nullptr, nullptr},
    {ARG_TEST, "mmin", parse_mmin, pred_mmin, &time_traits},
    {ARG_OPTION, "mount", parse_xdev, nullptr, nullptr},
    {ARG_TEST, "mtime", parse_time, pred_mtime, &time_traits},
    {ARG_TEST, "name", parse_name, pred_name, &name_traits},
    {ARG_TEST, "newer", parse_newer, pred_newer, &time_traits},
    {ARG_OPTION, "noleaf", parse_noleaf, nullptr, nullptr},
    {ARG_TEST, "nogroup", parse_nogroup, pred_nogroup, &owner_traits},
    {ARG_TEST, "nouser", parse_nouser, pred_nouser, &owner_traits},
    {ARG_OPTION, "noignore_readdir_race", parse_noignore_race, nullptr, nullptr},
    {ARG_POSITIONAL_OPTION, "nowarn", parse_nowarn, nullptr, nullptr},
    {ARG_PUNCTUATION, "o", parse_or, pred_or, &operator_traits},
    {ARG_PUNCTUATION, "or", parse_or, pred_or, &operator_traits},
    {ARG_ACTION, "ok", parse_ok, pred_ok, &exec_traits},
    {ARG_ACTION, "okdir", parse_okdir, pred_okdir, &exec_traits},
    {ARG_TEST, "path", parse_path, pred_path, &name_traits},
    {ARG_TEST, "perm", parse_perm, pred_perm, &type_traits},
    {ARG_ACTION, "print", parse_print, pred_print, &print_traits},
    {ARG_ACTION, "print0", parse_print0, pred_print0, &print_traits},
    {ARG_ACTION, "printf", parse_printf, nullptr, &printf_traits}, // its nodes use pred_fprintf
    {ARG_ACTION, "prune", parse_prune, pred_prune, &control_traits},
    {ARG_ACTION, "quit", parse_quit, pred_quit, &control_traits},
    {ARG_TEST, "readable", parse_access, pred_readable, &owner_traits},
    {ARG_TEST, "regex", parse_regex, pred_regex, &regex_traits},
    {ARG_POSITIONAL_OPTION, "regextype", parse_regextype, nullptr, nullptr},
    {ARG_TEST, "samefile", parse_samefile, pred_samefile, &owner_traits},
    {ARG_TEST, "size", parse_size, pred_size, &numeric_traits},
    {ARG_TEST, "type", parse_type, pred_type, &type_traits},
    {ARG_TEST, "uid", parse_uid, pred_uid, &numeric_traits},
    {ARG_TEST, "used", parse_used, pred_used, &time_traits},
    {ARG_TEST, "user", parse_user, pred_user, &owner_traits},
    {ARG_OPTION, "warn", parse_warn, nullptr, nullptr},
    {ARG_TEST, "wholename", parse_wholename, nullptr, &name_traits},
    {ARG_TEST, "writable", parse_access, pred_writable, &owner_traits},
    {ARG_OPTION, "xdev", parse_xdev, nullptr, nullptr},
    {ARG_TEST, "xtype", parse_xtype, pred_xtype, &type_traits},
    {ARG_TEST, "false", parse_false, pred_false, &option_traits},
    {ARG_TEST, "true", parse_true, pred_true, &option_traits},
    {ARG_NOOP, "noop", nullptr, pred_true, &option_traits},
    {ARG_TEST, "help", parse_help, nullptr, nullptr},
    {ARG_TEST, "-help", parse_help, nullptr, nullptr},
    {ARG_TEST, "version", parse_version, nullptr, nullptr},
    {ARG_TEST, "-version", parse_version, nullptr, nullptr},
    {ARG_OPTION, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

const ParserTableEntry newer_xy_entry = {ARG_SPECIAL, "newerXY", parse_newerXY, pred_newerXY,
                                         &time_traits};

// Holds the caller's pointer, not a copy, so the word must outlive later lookups that may print
// it. Once set it is not replaced by lookup_primary; null means that no test, action or
// punctuation has been looked up since the last reset.
const char *first_non_option;

// Linear, case-sensitive search without abbreviations; if a name were listed twice, the later row
// could not be reached. A row that is found may still lack routines: `noop` has no parse routine,
// and options, `iregex` and `printf` have no evaluation routine, so callers must check before
// using either. `name` must not be null.
const ParserTableEntry *find_parser(const char *name) {
    for (const ParserTableEntry *row = primary_table; row->parser_name != nullptr; ++row)
        if (strcmp(row->parser_name, name) == 0)
            return row;
    return nullptr;
}

// The length test separates the family from its neighbours: `-newer` has 6 characters and goes to
// the table, `-newermt` has 8 and matches, `-newerxyz` has 9 and does not. The last two characters
// are not examined here, so `-newerqq` matches too.
static bool has_newer_xy_shape(const char *word) {
    return strncmp(word, "-newer", 6) == 0 && strlen(word) == 8;
}

// first_non_option must be set before this is called, because it is printed with %s. Status 0
// makes error() return, so the lookup goes on and the option still takes effect.
static void warn_option_after_non_option(const char *word) {
    error(0, 0,
          "warning: you have specified the %s option after a non-option argument %s, but options "
          "are not positional (%s affects tests specified before it as well as those specified "
          "after it).  Please specify options before other arguments.\n",
          word, first_non_option, word);
}

const ParserTableEntry *lookup_primary(const char *word) {
    // The shape has to be tested before the table, where `newermt` has no row and the lookup would
    // end in null. These words count as non-options, which is recorded here because this path
    // returns before the switch.
    if (has_newer_xy_shape(word)) {
        if (first_non_option == nullptr)
            first_non_option = word;
        return &newer_xy_entry;
    }
    // Just one dash is dropped, which is why the table has a row named `-help` for `--help`.
    // `---help` becomes `--help` and finds nothing, a lone `-` becomes an empty name and finds
    // nothing, and `(` is compared as it stands.
    const ParserTableEntry *row = find_parser(word[0] == '-' ? word + 1 : word);
    // Leaving before the switch keeps an unknown word from being recorded as the first non-option.
    if (row == nullptr)
        return nullptr;
    switch (row->type) {
    // These options act from their place on the line, so coming after a test is no reason to warn,
    // and they do not count as non-options either.
    case ARG_POSITIONAL_OPTION:
        break;
    case ARG_OPTION:
        // `-name x -maxdepth 1` warns, naming -maxdepth and -name; the reverse order does not.
        // options.warnings is read at lookup, so a -nowarn already parsed silences the message and
        // a later one does not.
        if (first_non_option != nullptr && options.warnings)
            warn_option_after_non_option(word);
        break;
    // Punctuation lands here along with tests and actions, so in `( -maxdepth 1 )` the parenthesis
    // already makes the option a late one.
    default:
        if (first_non_option == nullptr)
            first_non_option = word;
        break;
    }
    return row;
}
