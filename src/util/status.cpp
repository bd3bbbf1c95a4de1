#include "util/status.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <error.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"

namespace {

void check_cwd_dir_fd() {
    if (state.cwd_dir_fd != AT_FDCWD && state.cwd_dir_fd < 0)
        internal_error("state.cwd_dir_fd == AT_FDCWD || state.cwd_dir_fd >= 0");
}

// The last step of following a link that leads nowhere: the link's own status.
int fallback_stat(const char *name, struct stat *buf) {
    if (options.debug_flags & DEBUG_STAT)
        fprintf(stderr, "fallback_stat(): stat(%s) failed; falling back on lstat()\n", name);
    return fstatat(state.cwd_dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

} // namespace

bool read_birth_time(int dir_fd, const char *name, const struct stat *st, struct timespec *birth) {
    // Following a link unless `st` is the link's own: then the name is the file of
    // `st`, as long as it was not replaced since, which its identity shows.
    const int flags = S_ISLNK(st->st_mode) ? AT_SYMLINK_NOFOLLOW : 0;
    struct statx sx;
    if (statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME) || sx.stx_ino != st->st_ino ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != st->st_dev)
        return false;
    *birth = {sx.stx_btime.tv_sec, static_cast<long>(sx.stx_btime.tv_nsec)};
    return birth->tv_sec != 0 && birth->tv_nsec >= 0 && birth->tv_nsec <= 999999999;
}

bool visited_birth_time(const struct stat *stat_buf, struct timespec *birth) {
    return read_birth_time(state.cwd_dir_fd, state.access_name, stat_buf, birth);
}

int stat_nofollow(const char *name, struct stat *buf) {
    check_cwd_dir_fd();
    return fstatat(state.cwd_dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

int stat_follow(const char *name, struct stat *buf) {
    check_cwd_dir_fd();
    if (fstatat(state.cwd_dir_fd, name, buf, 0) == 0)
        return 0;
    if (errno == ENOENT || errno == ENOTDIR)
        return fallback_stat(name, buf);
    return -1;
}

int stat_follow_args(const char *name, struct stat *buf) {
    if (state.current_depth == 0)
        return stat_follow(name, buf);
    return stat_nofollow(name, buf);
}

int debug_stat(const char *name, struct stat *buf) {
    check_cwd_dir_fd();
    fprintf(stderr, "debug_stat (%s)\n", name);
    switch (options.follow_mode) {
    case FOLLOW_NEVER:
        return stat_nofollow(name, buf);
    case FOLLOW_ALWAYS:
        return stat_follow(name, buf);
    case FOLLOW_ARGS_ONLY:
        return stat_follow_args(name, buf);
    }
    internal_error("options.follow_mode is a known FollowMode");
}

int obtain_status(const char *path, const char *name, struct stat *buf) {
    if (!state.have_stat) {
        if (options.stat_fn(name, buf) != 0) {
            const int saved_errno = errno;
            if (options.ignore_readdir_race && saved_errno == ENOENT)
                return -1;
            error(0, saved_errno, "%s", quote_for_message(0, path));
            state.exit_status = 1;
            return -1;
        }
        if (buf->st_mode == 0)
            error(0, 0, "Warning: file %s appears to have mode 0000", quote_for_message(0, name));
    }
    state.have_stat = true;
    state.have_type = true;
    state.file_type = buf->st_mode;
    return 0;
}
