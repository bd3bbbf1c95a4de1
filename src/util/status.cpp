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

namespace {

// The last step of following a link that leads nowhere: the link's own status.
int fallback_stat(int dir_fd, const char *name, struct stat *buf) {
    if (options.debug_flags & DEBUG_STAT)
        fprintf(stderr, "fallback_stat(): stat(%s) failed; falling back on lstat()\n", name);
    return fstatat(dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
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

int stat_nofollow(int dir_fd, const char *name, int, struct stat *buf) {
    return fstatat(dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

int stat_follow(int dir_fd, const char *name, int, struct stat *buf) {
    if (fstatat(dir_fd, name, buf, 0) == 0)
        return 0;
    if (errno == ENOENT || errno == ENOTDIR)
        return fallback_stat(dir_fd, name, buf);
    return -1;
}

int stat_follow_args(int dir_fd, const char *name, int depth, struct stat *buf) {
    if (depth == 0)
        return stat_follow(dir_fd, name, depth, buf);
    return stat_nofollow(dir_fd, name, depth, buf);
}

int debug_stat(int dir_fd, const char *name, int depth, struct stat *buf) {
    fprintf(stderr, "debug_stat (%s)\n", name);
    switch (options.follow_mode) {
    case FOLLOW_NEVER:
        return stat_nofollow(dir_fd, name, depth, buf);
    case FOLLOW_ALWAYS:
        return stat_follow(dir_fd, name, depth, buf);
    case FOLLOW_ARGS_ONLY:
        return stat_follow_args(dir_fd, name, depth, buf);
    }
    internal_error("options.follow_mode is a known FollowMode");
}
