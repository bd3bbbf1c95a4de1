#include "buildcmd/buildcmd.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <unistd.h>

#include "buildcmd/substring.h"
#include "text/internal_error.h"
#include "text/xalloc.h"

extern char **environ;

namespace {

// The argument space of the smallest conforming system, and the guess used when
// the system does not say.
constexpr size_t POSIX_MINIMUM_ARG_MAX = 4096;
constexpr long FALLBACK_ARG_MAX = 32768;

// Receives each inserted word before it is added; shared by every list, since every
// command primary of a run has the same arg_max.
char *insertion_buffer;
size_t insertion_capacity;

// The old contents are not needed, so the buffer is replaced instead of resized. A pointer from an
// earlier call is invalid once a larger size is asked for.
char *insertion_scratch(size_t size) {
    if (insertion_capacity < size) {
        free(insertion_buffer);
        insertion_buffer = static_cast<char *>(xmalloc(size));
        insertion_capacity = size;
    }
    return insertion_buffer;
}

// The callback until the owner installs its own; it leaves the list as it is.
int run_nothing(BuildControl *, BuildState *) {
    return 0;
}

bool has_quota(const BuildControl *ctl) {
    return ctl->lines_per_command != 0 || ctl->args_per_command != 0;
}

[[noreturn]] void die_single_argument_too_big() {
    error(1, 0, "can not fit single argument within argument list size limit");
    abort(); // not reached
}

[[noreturn]] void die_list_too_long() {
    error(1, 0, "argument list too long");
    abort(); // not reached
}

// Whether one more argument of `length` bytes fits: its text within arg_max and, for
// a non-initial one, its entry within max_arg_count. Initial arguments are held to
// the text alone: their owner decides what it makes of a list they leave no room in.
bool fits(const BuildControl *ctl, const BuildState *bs, size_t length, bool initial) {
    if (bs->text_used > ctl->arg_max || length > ctl->arg_max - bs->text_used)
        return false;
    return initial || bs->entry_count < ctl->max_arg_count;
}

bool holds_names(const BuildControl *ctl, const BuildState *bs) {
    return bs->entry_count > ctl->initial_arg_count;
}

// Makes room for an argument of `length` bytes, running the pending command when
// it does not fit; ends the run when it cannot fit at all. A list with a
// replacement pattern is one command, built whole or not at all: it is never run
// from here.
void make_room(BuildControl *ctl, BuildState *bs, size_t length, bool initial) {
    if (fits(ctl, bs, length, initial))
        return;
    if (ctl->replace_pattern != nullptr)
        die_list_too_long();
    if (initial || !holds_names(ctl, bs))
        die_single_argument_too_big();
    if (ctl->fail_on_overflow && has_quota(ctl))
        die_list_too_long();
    ctl->run_command(ctl, bs);
    if (!fits(ctl, bs, length, initial))
        die_single_argument_too_big();
}

bool quota_reached(const BuildControl *ctl, const BuildState *bs) {
    return ctl->args_per_command > 0 &&
           bs->entry_count - ctl->initial_arg_count == ctl->args_per_command;
}

void reserve_entry(BuildState *bs) {
    if (bs->vector_capacity > bs->entry_count)
        return;
    // Doubling a larger capacity would overflow int32_t. Below that the capacity goes 64, 128, 256
    // and so on.
    if (bs->vector_capacity > INT32_MAX / 2)
        xalloc_die();
    const int32_t capacity = bs->vector_capacity == 0 ? 64 : 2 * bs->vector_capacity;
    bs->vector = static_cast<char **>(xreallocarray(bs->vector, capacity, sizeof *bs->vector));
    bs->vector_capacity = capacity;
}

// Steps common to appended and inserted arguments, after `prefix` + `arg` (`length`
// bytes in all) has been found to fit: the quota check, the copy, and the run of a
// batch that is full once the argument is in. The list is pending from the moment
// a non-initial argument is in it until it is run.
void add_argument(BuildControl *ctl, BuildState *bs, const char *arg, size_t len,
                  const char *prefix, size_t prefix_len, bool initial) {
    const bool batch = ctl->replace_pattern == nullptr;
    if (!initial && batch && quota_reached(ctl, bs))
        ctl->run_command(ctl, bs);
    reserve_entry(bs);
    char *slot = bs->text + bs->text_used;
    bs->vector[bs->entry_count++] = slot;
    if (prefix_len > 0)
        memcpy(slot, prefix, prefix_len);
    memcpy(slot + prefix_len, arg, len);
    bs->text_used += prefix_len + len;
    if (initial) {
        bs->initial_text_used = bs->text_used;
        return;
    }
    bs->pending = true;
    if (batch && (quota_reached(ctl, bs) || bs->entry_count == ctl->max_arg_count))
        ctl->run_command(ctl, bs);
}

} // namespace

size_t environment_size(char *const *environment) {
    size_t total = 0;
    for (char *const *entry = environment; *entry != nullptr; ++entry)
        total += strlen(*entry) + 1;
    return total;
}

BuildControlResult init_build_control_for(BuildControl *ctl, size_t headroom, long system_arg_max,
                                          size_t environment_size, size_t pointer_size) {
    ctl->minimum_limit = POSIX_MINIMUM_ARG_MAX;
    const size_t limit =
        static_cast<size_t>(system_arg_max > 0 ? system_arg_max : FALLBACK_ARG_MAX);
    ctl->system_limit = limit;
    ctl->fail_on_overflow = false;
    // Tested first, so that the subtractions below cannot wrap. These early returns leave the
    // remaining fields of the control unset.
    if (environment_size > limit)
        return BC_ENV_TOO_BIG;
    if (headroom >= limit - environment_size)
        return BC_NO_HEADROOM;
    const size_t space = limit - environment_size - headroom;
    // The vector needs room for at least one argument besides the utility and the
    // null entry; less space than that leaves no room at all.
    if (space / pointer_size <= 2)
        return BC_NO_HEADROOM;
    ctl->system_limit = space;
    // With a limit of 4096, 1000 bytes of environment, 2048 of headroom and 8-byte pointers, the
    // space is 1048 bytes: 131 pointers, so 129 entries.
    ctl->max_arg_count = static_cast<long>(space / pointer_size) - 2;
    ctl->replace_pattern = nullptr;
    ctl->pattern_length = 0;
    ctl->initial_arg_count = 0;
    ctl->run_command = run_nothing;
    ctl->lines_per_command = 0;
    ctl->args_per_command = 0;
    ctl->arg_max = ctl->system_limit;
    return BC_OK;
}

BuildControlResult init_build_control(BuildControl *ctl, size_t headroom) {
    return init_build_control_for(ctl, headroom, sysconf(_SC_ARG_MAX), environment_size(environ),
                                  sizeof(char *));
}

// After init_build_control the minimum is 4096, so a limit of 1048 stays 1048 and one of 2 MiB
// becomes 131072.
void cap_arg_max(BuildControl *ctl) {
    if (ctl->system_limit < ARG_TEXT_CAP)
        ctl->arg_max = ctl->system_limit;
    else if (ctl->minimum_limit > ARG_TEXT_CAP)
        ctl->arg_max = ctl->minimum_limit;
    else
        ctl->arg_max = ARG_TEXT_CAP;
}

void init_build_state(const BuildControl *ctl, BuildState *build_state, void *context) {
    if (!(ctl->arg_max <= (LONG_MAX - 2048L)))
        internal_error("ctl->arg_max <= (LONG_MAX - 2048L)");
    if (!(ctl->max_arg_count > 0))
        internal_error("ctl->max_arg_count > 0");
    build_state->entry_count = 0;
    build_state->vector = nullptr;
    build_state->vector_capacity = 0;
    // The size is fixed from here on, so arg_max must not be raised while this state is in use.
    build_state->text = static_cast<char *>(xmalloc(ctl->arg_max + 1));
    build_state->text_used = 0;
    build_state->initial_text_used = 0;
    build_state->context = context;
    build_state->pending = false;
}

void push_argument(BuildControl *ctl, BuildState *build_state, const char *arg, size_t len,
                   const char *prefix, size_t prefix_len, bool initial) {
    if (arg == nullptr) {
        reserve_entry(build_state);
        build_state->vector[build_state->entry_count++] = nullptr;
        return;
    }
    if (prefix == nullptr)
        prefix_len = 0;
    make_room(ctl, build_state, prefix_len + len, initial);
    add_argument(ctl, build_state, arg, len, prefix, prefix_len, initial);
}

void insert_argument(BuildControl *ctl, BuildState *build_state, const char *word, size_t word_len,
                     const char *prefix, size_t prefix_len, const char *name, size_t name_len,
                     bool initial) {
    if (prefix == nullptr)
        prefix_len = 0;
    char *const result = insertion_scratch(ctl->arg_max + 1);
    size_t room = ctl->arg_max == 0 ? 0 : ctl->arg_max - 1;
    char *out = result;
    const char *rest = word;
    size_t rest_len = word_len;
    while (rest_len > 0) {
        const char *found =
            ctl->pattern_length == 0
                ? nullptr
                : find_in_characters(rest, rest_len, ctl->replace_pattern, ctl->pattern_length);
        const size_t literal = found != nullptr ? static_cast<size_t>(found - rest) : rest_len;
        if (literal >= room)
            error(1, 0, "command too long");
        memcpy(out, rest, literal);
        out += literal;
        room -= literal;
        if (found == nullptr)
            break;
        if (prefix_len + name_len >= room)
            error(1, 0, "command too long");
        if (prefix_len > 0)
            memcpy(out, prefix, prefix_len);
        memcpy(out + prefix_len, name, name_len);
        out += prefix_len + name_len;
        room -= prefix_len + name_len;
        rest = found + ctl->pattern_length;
        rest_len = word_len - static_cast<size_t>(rest - word);
    }
    *out++ = '\0';
    const size_t length = static_cast<size_t>(out - result);
    make_room(ctl, build_state, length, initial);
    add_argument(ctl, build_state, result, length, nullptr, 0, initial);
}

bool argument_fits(const BuildControl *ctl, const BuildState *build_state, size_t length) {
    return fits(ctl, build_state, length, false);
}

// Only the counters move back: the initial arguments stay in place, later ones are overwritten,
// and the allocations are kept for the next command.
void clear_arguments(const BuildControl *ctl, BuildState *build_state) {
    build_state->entry_count = ctl->initial_arg_count;
    build_state->text_used = build_state->initial_text_used;
    build_state->pending = false;
}
