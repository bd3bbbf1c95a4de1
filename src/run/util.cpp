#include "run/util.h"

#include <error.h>
#include <fcntl.h>
#include <cerrno>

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

void raise_exit_status() {
    if (state.exit_status < 1)
        state.exit_status = 1;
}

const char *quote_for_message(int n, const char *text) {
    return quote_n_style(n, options.error_quoting_style, text);
}
