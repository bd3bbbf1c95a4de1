/*
 * Parses and runs the commands of -exec, -execdir, -ok and -okdir. Parsing finds the terminator,
 * records the words in the node's ExecCommand and prepares its argument builder; evaluation then
 * goes through run_for_file, after a question for the two -ok forms. The single form launches a
 * command per file and takes its result as the predicate's value. The "{} +" form collects names
 * and is true at once, so the run_pending functions have to be called to launch what is still
 * waiting. The two dir forms run in the entry's directory and first require a PATH of absolute
 * elements.
 */
#include "actions/exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include "actions/launch.h"
#include "actions/output.h"
#include "buildcmd/substring.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/start_dir.h"
#include "util/state.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine     side  no print stat   type   rate  cost                   clean-up
    {pred_exec,    true, true,    false, false, 1.0f, COST_IMMEDIATE_EXEC,   CLEAN_NOTHING},
    {pred_execdir, true, true,    false, false, 1.0f, COST_IMMEDIATE_EXEC,   CLEAN_NOTHING},
    {pred_ok,      true, true,    false, false, 1.0f, COST_USER_INTERACTION, CLEAN_NOTHING},
    {pred_okdir,   true, true,    false, false, 1.0f, COST_USER_INTERACTION, CLEAN_NOTHING},
};
// clang-format on

constexpr char PLACEHOLDER[] = "{}";
// Without the terminating NUL, which sizeof PLACEHOLDER would count as a third character.
constexpr size_t PLACEHOLDER_LENGTH = 2;

// Room the builder leaves for what the system adds to a command's arguments.
constexpr size_t EXEC_HEADROOM = 2048;

// The shortest name a batch can receive: one byte and its NUL ("/", ".").
constexpr size_t SHORTEST_NAME = 2;

// The placeholder counts anywhere in the word: "out-{}.txt" holds it just as "{}" does.
bool holds_placeholder(const char *word) {
    return find_in_characters(word, strlen(word), PLACEHOLDER, PLACEHOLDER_LENGTH) != nullptr;
}

bool runs_in_entry_dir(PredFunc func) {
    return func == pred_execdir || func == pred_okdir;
}

bool asks_first(PredFunc func) {
    return func == pred_ok || func == pred_okdir;
}

// The prefix that makes the access name a name in the entry's directory.
const char *entry_dir_prefix(const char *access_name) {
    // "-rf" becomes "./-rf", which a command cannot take for an option. An absolute name stays as
    // it is: "./" before "/" would give ".//", the current directory instead of the root.
    return access_name[0] == '/' ? nullptr : "./";
}

// Needs a scan that ended in WORDS_OK and execp->batched already set, since that flag chooses the
// branch.
void set_up_builder(const char *action_name, ExecCommand *execp, char **argv,
                    const CommandWords &scan, int32_t start) {
    BuildControl *ctl = &execp->ctl;
    // error() with a non-zero status ends the process, so the lines below run only with valid
    // limits.
    if (init_build_control(ctl, EXEC_HEADROOM) != BC_OK)
        error(1, 0, "The environment is too large for exec().");
    cap_arg_max(ctl);
    ctl->run_command = launch_command;
    ctl->lines_per_command = 0;
    ctl->args_per_command = 0;
    execp->dir_fd = AT_FDCWD;
    if (execp->batched) {
        // The word holding "{}" is not kept: the names take its place.
        ctl->replace_pattern = nullptr;
        ctl->pattern_length = 0;
        // Of the words "grep", "x", "{}" before the "+", two are initial arguments. The scan
        // ensures that the word left out is the last one and the only one holding "{}".
        ctl->initial_arg_count = scan.end - start - 1;
        execp->words = nullptr;
        execp->word_count = 0;
        init_build_state(ctl, &execp->build_state, execp);
        // The length includes the NUL. The final true marks the fixed words; run_for_file passes
        // false for names.
        for (int32_t k = start; k < scan.end - 1; ++k)
            push_argument(ctl, &execp->build_state, argv[k], strlen(argv[k]) + 1, nullptr, 0, true);
        // Catches at parse time a command that could not take even a two-byte name; a longer name
        // may still fail to fit later.
        if (!argument_fits(ctl, &execp->build_state, SHORTEST_NAME))
            error(1, 0,
                  "%s ... +: the initial arguments leave no room for a file name within the "
                  "argument list size limit",
                  action_name);
        return;
    }
    ctl->replace_pattern = PLACEHOLDER;
    ctl->pattern_length = PLACEHOLDER_LENGTH;
    ctl->initial_arg_count = 0;
    execp->word_count = scan.end - start;
    // Only the array of pointers is allocated. The strings stay the command line's own and must
    // outlive the node. The count is at least 1, because the scan refuses an empty command.
    execp->words = static_cast<char **>(
        xreallocarray(nullptr, static_cast<size_t>(execp->word_count), sizeof *execp->words));
    for (int32_t k = 0; k < execp->word_count; ++k)
        execp->words[k] = argv[start + k];
    init_build_state(ctl, &execp->build_state, execp);
}

// Writes the -ok prompt. On a terminal, unprintable characters of the command word
// and the path are shown as '?', so that a name cannot rewrite the screen.
void write_prompt(const char *word, const char *pathname) {
    // Asked once and remembered for the rest of the run.
    static int stderr_is_terminal = -1;
    if (stderr_is_terminal < 0)
        stderr_is_terminal = isatty(STDERR_FILENO);
    if (!stderr_is_terminal) {
        fprintf(stderr, "< %s ... %s > ? ", word, pathname);
        return;
    }
    const size_t word_length = strlen(word);
    const size_t path_length = strlen(pathname);
    // Copies, because the cleaning works in place and neither the command's word nor the visit's
    // path may change.
    char *clean_word = xstrdup(word);
    char *clean_path = xstrdup(pathname);
    // The cleaned text is never longer than the original, so the NUL falls inside the copy.
    clean_word[replace_unprintable(clean_word, word_length)] = '\0';
    clean_path[replace_unprintable(clean_path, path_length)] = '\0';
    fprintf(stderr, "< %s ... %s > ? ", clean_word, clean_path);
    free(clean_word);
    free(clean_path);
}

// Reads words[0], which exists only in the single form; the -ok primaries never get the batched
// one, because their scan does not accept "+" as a terminator.
bool confirmed(const Predicate *node, const char *pathname) {
    // Output already produced should appear before the question.
    fflush(stdout);
    write_prompt(node->args.exec->words[0], pathname);
    fflush(stderr);
    // Whoever answers may change the tree before answering.
    note_tree_change();
    const bool yes = ask_yes_no();
    note_tree_change();
    return yes;
}

// The single form has launched its command in run_for_file already. A batch without names is
// skipped, so no command runs on its initial arguments alone.
void launch_if_pending(Predicate *node) {
    ExecCommand *execp = node->args.exec;
    if (execp->batched && execp->build_state.pending)
        launch_command(&execp->ctl, &execp->build_state);
}

void launch_pending_exec(Predicate *node) {
    // The routine is checked before args.exec is read, since this is called for nodes of every
    // kind.
    if (node->pred_func == pred_exec)
        launch_if_pending(node);
}

void launch_pending_execdir(Predicate *node) {
    if (runs_in_entry_dir(node->pred_func))
        launch_if_pending(node);
}

} // namespace

const FamilyTraits exec_traits = {rows, sizeof rows / sizeof rows[0]};

// Stops at the first terminator, or at a refused utility name. For "echo", "{}", "+" the second
// word sets previous_holds, the third then ends the command as batched, and `end` is the index of
// "+".
CommandWords scan_command_words(char *const *argv, int32_t start, bool plus_terminates,
                                bool refuse_placeholder_in_utility) {
    CommandWords result = {WORDS_OK, start, false, 0};
    bool previous_holds = false;
    int32_t k = start;
    for (; argv[k] != nullptr; ++k) {
        const char *word = argv[k];
        if (strcmp(word, ";") == 0)
            break;
        // Only the word directly before counts: in "echo {} x +" the "+" is an ordinary argument
        // and the scan goes on.
        if (plus_terminates && previous_holds && strcmp(word, "+") == 0) {
            result.batched = true;
            break;
        }
        previous_holds = holds_placeholder(word);
        if (previous_holds) {
            // Returns before any terminator is looked for, so this refusal wins over a missing
            // one.
            if (k == start && refuse_placeholder_in_utility) {
                result.error = WORDS_PLACEHOLDER_IN_UTILITY;
                result.end = k;
                return result;
            }
            // Counts words, not occurrences: "{}{}" adds one.
            result.placeholder_words++;
        }
    }
    result.end = k;
    // Tested first, as the other cases assume that a terminator was found. Several placeholder
    // words are refused in the batched form only; with ";" any number will do.
    if (argv[k] == nullptr)
        result.error = WORDS_NO_TERMINATOR;
    else if (k == start)
        result.error = WORDS_NO_UTILITY;
    else if (result.batched && result.placeholder_words > 1)
        result.error = WORDS_SEVERAL_PLACEHOLDERS;
    return result;
}

// "/bin::/usr" gives "/bin", ".", "/usr" and then null. A trailing colon leaves the cursor on an
// empty string, not null, so it yields one more ".".
char *next_path_element(char **cursor) {
    char *element = *cursor;
    if (element == nullptr)
        return nullptr;
    char *colon = strchr(element, ':');
    if (colon != nullptr) {
        *colon = '\0';
        *cursor = colon + 1;
    } else {
        *cursor = nullptr;
    }
    // Static, so that the returned pointer stays valid after the call.
    static char current_dir[] = ".";
    return *element == '\0' ? current_dir : element;
}

// A PATH that is set but empty is an empty element too: the command search then
// looks in the current directory.
SearchPathVerdict judge_search_path(char *path, const char **offender) {
    // A null path ends the loop before its first round and is judged safe.
    char *cursor = path;
    // The first unsuitable element decides: "/bin:lib:." is reported as relative because of "lib",
    // and the "." is not reached.
    while (char *element = next_path_element(&cursor)) {
        *offender = element;
        // Exact match only; "./" falls through to the next test and counts as relative.
        if (strcmp(element, ".") == 0)
            return SEARCH_PATH_CURRENT_DIR;
        if (element[0] != '/')
            return SEARCH_PATH_RELATIVE;
    }
    *offender = nullptr;
    return SEARCH_PATH_SAFE;
}

// Returns only when PATH is unset or all its elements are absolute; otherwise error() ends the
// process.
void check_search_path(const char *action_name) {
    const char *value = getenv("PATH");
    if (value == nullptr)
        return;
    // getenv returns the environment's own string. Splitting that in place would cut PATH short
    // for the commands launched later.
    char *copy = xstrdup(value);
    const char *offender;
    switch (judge_search_path(copy, &offender)) {
    case SEARCH_PATH_SAFE:
        break;
    case SEARCH_PATH_CURRENT_DIR:
        error(1, 0,
              "The current directory is included in the PATH environment variable, which is "
              "insecure in combination with the %s action of duve.  Please remove the current "
              "directory from your $PATH (that is, remove \".\" or leading or trailing colons)",
              action_name);
        break;
    case SEARCH_PATH_RELATIVE:
        // `offender` points into `copy`, so the copy must still be allocated here.
        error(1, 0,
              "The relative path %s is included in the PATH environment variable, which is "
              "insecure in combination with the %s action of duve.  Please remove that entry "
              "from $PATH",
              quote_for_message(0, offender), action_name);
        break;
    }
    free(copy);
}

// On success *arg_ptr is left after the terminator. When it returns false over the words, *arg_ptr
// is at the place where the scan stopped, and the node is already in the list.
bool parse_command_primary(const char *action_name, const ParserTableEntry *entry, char **argv,
                           int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    Predicate *node = insert_primary(entry);
    ExecCommand *execp = node->args.exec = new_args(ExecCommand{});
    const bool asks = asks_first(entry->pred_func);
    execp->null_stdin = asks;
    execp->in_entry_dir = runs_in_entry_dir(entry->pred_func);
    if (execp->in_entry_dir) {
        options.ignore_readdir_race = false;
        check_search_path(action_name);
    }
    const int32_t start = *arg_ptr;
    // For the -ok forms "+" does not end the command: it is passed on as an argument and a ";" is
    // required.
    const CommandWords scan = scan_command_words(argv, start, !asks, execp->in_entry_dir);
    switch (scan.error) {
    case WORDS_OK:
        break;
    case WORDS_PLACEHOLDER_IN_UTILITY:
        error(1, 0,
              "You may not use {} within the utility name for -execdir and -okdir, because "
              "this is a potential security problem.");
        break;
    case WORDS_NO_TERMINATOR:
    case WORDS_NO_UTILITY:
        *arg_ptr = scan.end;
        return false;
    case WORDS_SEVERAL_PLACEHOLDERS:
        error(1, 0, "Only one instance of {} is supported with -exec%s ... +",
              execp->in_entry_dir ? "dir" : "");
        break;
    }
    // Must be set before set_up_builder, which reads it.
    execp->batched = scan.batched;
    set_up_builder(action_name, execp, argv, scan, start);
    *arg_ptr = scan.end + 1;
    return true;
}

bool parse_exec(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_command_primary("-exec", entry, argv, arg_ptr);
}

bool parse_execdir(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_command_primary("-execdir", entry, argv, arg_ptr);
}

bool parse_ok(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_command_primary("-ok", entry, argv, arg_ptr);
}

bool parse_okdir(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_command_primary("-okdir", entry, argv, arg_ptr);
}

bool run_for_file(int dir_fd, const char *name, Predicate *node, const char *prefix) {
    ExecCommand *execp = node->args.exec;
    // A command has one dir_fd, the last one set here. Names batched for -execdir must therefore
    // be launched before a name from another directory is added.
    execp->dir_fd = dir_fd;
    const size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    const size_t name_len = strlen(name);
    if (execp->batched) {
        push_argument(&execp->ctl, &execp->build_state, name, name_len + 1, prefix, prefix_len,
                      false);
        state.execdirs_outstanding = true;
        return true;
    }
    // The arguments are built anew from the stored words for each file, with the name put in for
    // "{}".
    for (int32_t k = 0; k < execp->word_count; ++k) {
        const char *word = execp->words[k];
        insert_argument(&execp->ctl, &execp->build_state, word, strlen(word), prefix, prefix_len,
                        name, name_len, false);
    }
    // The command's success becomes the value of the primary, so what follows it in the expression
    // can depend on it.
    return launch_command(&execp->ctl, &execp->build_state) != 0;
}

bool pred_exec(Visit *visit, Predicate *pred_ptr) {
    // The path is the one built from the start point, so the command runs in the starting
    // directory, where a relative path still leads to the file.
    return run_for_file(starting_desc, visit->path, pred_ptr, nullptr);
}

bool pred_execdir(Visit *visit, Predicate *pred_ptr) {
    return run_for_file(visit->dir_fd, visit->access_name, pred_ptr,
                        entry_dir_prefix(visit->access_name));
}

bool pred_ok(Visit *visit, Predicate *pred_ptr) {
    // Any answer but yes makes the primary false and nothing is launched.
    if (!confirmed(pred_ptr, visit->path))
        return false;
    return run_for_file(starting_desc, visit->path, pred_ptr, nullptr);
}

bool pred_okdir(Visit *visit, Predicate *pred_ptr) {
    // The question shows the full path, although the command receives the name within the entry's
    // directory.
    if (!confirmed(pred_ptr, visit->path))
        return false;
    return run_for_file(visit->dir_fd, visit->access_name, pred_ptr,
                        entry_dir_prefix(visit->access_name));
}

bool ask_yes_no() {
    int c = getchar();
    const bool yes = c == 'y' || c == 'Y';
    // The rest of the line is consumed, so that "yes" answers one question and its "es" is not
    // read as the next answer. End of input at once counts as no.
    while (c != EOF && c != '\n')
        c = getchar();
    return yes;
}

void run_pending_exec_batches(Predicate *tree) {
    for_each_node_in_order(tree, launch_pending_exec);
}

void run_pending_execdir_batches(Predicate *tree) {
    for_each_node_in_order(tree, launch_pending_execdir);
    // Cleared only after the whole tree has been gone through, since one flag stands for all its
    // nodes.
    state.execdirs_outstanding = false;
}

bool execdir_assembled_arguments(const Predicate *node, bool *batched, int *count,
                                 char *const **arguments) {
    // For other nodes the three outputs are left untouched, so callers must test the result first.
    if (!runs_in_entry_dir(node->pred_func))
        return false;
    // The arguments handed out are the builder's own array, not a copy; adding names or launching
    // the command can change them.
    const ExecCommand &command = *node->args.exec;
    *batched = command.batched;
    *count = command.build_state.entry_count;
    *arguments = command.build_state.vector;
    return true;
}
