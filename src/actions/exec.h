// Command actions: -exec, -execdir, -ok, -okdir. Their argument record is the
// command (ExecCommand, `args.exec`) with the argument list the builder assembles
// for it.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "buildcmd/buildcmd.h"

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

struct ExecCommand {
    bool batched; // the "{} +" form
    BuildControl ctl;
    BuildState build_state; // its context is this record
    // Single form only: the command words (utility first), the command line's own.
    char **words;
    int32_t word_count;
    bool in_entry_dir; // -execdir, -okdir: the command runs where the file is
    bool null_stdin;   // -ok, -okdir: the command reads /dev/null
    int32_t dir_fd;    // where the next command runs; AT_FDCWD: the working directory
};

extern const FamilyTraits exec_traits;

// Why a command primary's words were refused.
enum CommandWordsError : int32_t {
    WORDS_OK = 0,
    WORDS_NO_TERMINATOR = 1,          // the words ran out first
    WORDS_NO_UTILITY = 2,             // the terminator is the first word
    WORDS_PLACEHOLDER_IN_UTILITY = 3, // "{}" in the utility name where that is refused
    WORDS_SEVERAL_PLACEHOLDERS = 4,   // more than one word holds "{}" in the "+" form
};

struct CommandWords {
    CommandWordsError error;
    int32_t end; // the terminator's index; for a refusal, the word the driver reports
    bool batched;
    int32_t placeholder_words; // words holding "{}"
};

// The command of a primary whose words start at argv[start]: up to ";" or, when
// `plus_terminates`, a "+" right after a word holding "{}". With
// `refuse_placeholder_in_utility` a "{}" in the first word is refused.
CommandWords scan_command_words(char *const *argv, int32_t start, bool plus_terminates,
                                bool refuse_placeholder_in_utility);

// Steps through a search path split in place at ':': the next element, with an
// empty one read as "."; null when there is none left. `*cursor` starts at the
// (writable) value.
char *next_path_element(char **cursor);

enum SearchPathVerdict : int32_t {
    SEARCH_PATH_SAFE = 0,
    SEARCH_PATH_CURRENT_DIR = 1, // "." or an empty element
    SEARCH_PATH_RELATIVE = 2,    // an element not starting with '/'
};

// The verdict on the writable search path `path` (null: not set); *offender is the
// first element that decides it.
SearchPathVerdict judge_search_path(char *path, const char **offender);

// Ends the run when PATH would let -execdir/-okdir run a command found through a
// relative directory.
void check_search_path(const char *action_name);

bool parse_command_primary(const char *action_name, const ParserTableEntry *entry, char **argv,
                           int *arg_ptr);
bool parse_exec(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_execdir(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_ok(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_okdir(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_exec(Visit *visit, Predicate *pred_ptr);
bool pred_execdir(Visit *visit, Predicate *pred_ptr);
bool pred_ok(Visit *visit, Predicate *pred_ptr);
bool pred_okdir(Visit *visit, Predicate *pred_ptr);

// Adds `prefix` + `name` to the node's command and, in the single form, runs it:
// in the single form true when the command succeeded, in the batched form true.
bool run_for_file(int dir_fd, const char *name, Predicate *node, const char *prefix);

// Reads an answer line from standard input: yes when it starts with 'y' or 'Y'.
bool ask_yes_no();

// Launches the pending batch of every batched -exec node of `tree`, in order.
void run_pending_exec_batches(Predicate *tree);

// Launches the pending batches of the -execdir/-okdir nodes of `tree`, in order,
// and clears state.execdirs_outstanding.
void run_pending_execdir_batches(Predicate *tree);

// For an -execdir or -okdir node: true, with whether it uses the "{} +" form and
// the arguments assembled so far for its command; false for any other node.
bool execdir_assembled_arguments(const Predicate *node, bool *batched, int *count,
                                 char *const **arguments);
