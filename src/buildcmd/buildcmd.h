// The argument-list builder: assembles the argument vector of a command within the
// system's limits on argument text and vector entries, and runs the pending command
// through its owner's callback when the next argument would not fit.
#pragma once

#include <cstddef>
#include <cstdint>

struct BuildControl;
struct BuildState;

// Runs the assembled command; nonzero for success.
using RunCommandFunc = int (*)(BuildControl *ctl, BuildState *build_state);

struct BuildControl {
    int32_t fail_on_overflow; // with a quota set, overflow is fatal instead of running
    size_t system_limit;      // argument space left by the environment and the headroom
    size_t minimum_limit;     // the smallest argument space any conforming system offers
    size_t arg_max;           // the byte limit applied to one command's argument text
    long max_arg_count;       // vector entries before the command must run
    size_t pattern_length;
    const char *replace_pattern; // replaced by inserted arguments, or null
    int32_t initial_arg_count;
    RunCommandFunc run_command;
    unsigned long lines_per_command; // quotas: 0 for none
    long args_per_command;
};

struct BuildState {
    int32_t entry_count;
    char **vector; // points into `text`; a complete vector ends with a null entry
    int32_t vector_capacity;
    char *text; // arg_max + 1 bytes: the arguments, each NUL-terminated, back to back
    size_t text_used;
    size_t initial_text_used;
    void *context; // the owner's record
    bool pending;  // a non-initial argument was added since the last reset
};

enum BuildControlResult : int32_t {
    BC_OK = 0,
    BC_ENV_TOO_BIG = 1,
    BC_NO_HEADROOM = 2,
};

// The cap on one command's argument text, whatever more the system accepts.
constexpr size_t ARG_TEXT_CAP = 128 * 1024;

// The limits of this system and environment, less `headroom` bytes.
BuildControlResult init_build_control(BuildControl *ctl, size_t headroom);
// The same for a system whose argument-space limit is `system_arg_max` (not positive:
// unknown), with `environment_size` bytes of environment and `pointer_size`-byte
// vector entries.
BuildControlResult init_build_control_for(BuildControl *ctl, size_t headroom, long system_arg_max,
                                          size_t environment_size, size_t pointer_size);
// The bytes the environment takes: each string with its NUL.
size_t environment_size(char *const *environment);

// Applies the 128 KiB cap to arg_max.
void cap_arg_max(BuildControl *ctl);

void init_build_state(const BuildControl *ctl, BuildState *build_state, void *context);

// Appends `prefix` followed by `arg` (`len` counts arg's NUL) as one argument; a null
// `arg` appends the vector's terminating null entry. A non-initial argument may first
// run the pending command when it does not fit, and may run the command once it is
// in when the list is then full; with a replacement pattern set (the single form)
// the command is never run here, and an argument that does not fit ends the run.
// Initial arguments never run a command.
void push_argument(BuildControl *ctl, BuildState *build_state, const char *arg, size_t len,
                   const char *prefix, size_t prefix_len, bool initial);

// Appends `word` (`word_len` bytes, no NUL counted) with every occurrence of the
// replacement pattern replaced by `prefix` followed by `name` (`name_len` bytes).
void insert_argument(BuildControl *ctl, BuildState *build_state, const char *word, size_t word_len,
                     const char *prefix, size_t prefix_len, const char *name, size_t name_len,
                     bool initial);

// Resets the list to its initial arguments after a run.
void clear_arguments(const BuildControl *ctl, BuildState *build_state);

// Whether one more argument of `length` bytes fits beside the list's arguments, within
// both the byte and the entry-count limits.
bool argument_fits(const BuildControl *ctl, const BuildState *build_state, size_t length);
