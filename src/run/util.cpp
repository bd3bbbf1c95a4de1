/*
 * Holds the global options and search state and gives them a minimal setup: init_options resets
 * the record and points stat_fn at stat_nofollow, which reads a name relative to state.cwd_dir_fd
 * without following a final link.
 */
#include "run/util.h"

#include <cerrno>
#include <cstdlib>
#include <error.h>
#include <fcntl.h>

Options options;
SearchState state;

// Skeleton: replaced by the full options record and status routines.
void init_options(Options *opts) {
    *opts = Options{};
    opts->stat_fn = stat_nofollow;
    opts->error_quoting_style = locale_quoting_style;
}

int stat_nofollow(const char *name, struct stat *buf) {
    return fstatat(state.cwd_dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

// Raises the status to 1 but never lowers it: 0 becomes 1, while 2 stays 2.
void raise_exit_status() {
    if (state.exit_status < 1)
        state.exit_status = 1;
}

const char *quote_for_message(int n, const char *text) {
    return quote_n_style(n, options.error_quoting_style, text);
}
void select_follow_mode(FollowMode) {}
bool following_links() {
    return false;
}
int stat_follow(const char *, struct stat *) {
    return -1;
}
int stat_follow_args(const char *, struct stat *) {
    return -1;
}
int debug_stat(const char *, struct stat *) {
    return -1;
}
void mark_birth_time_unknown(struct stat *) {}
int obtain_status(const char *, const char *, struct stat *) {
    return -1;
}
void report_file_error(const char *) {}
void die_on_file_error(const char *) {
    exit(1);
}
