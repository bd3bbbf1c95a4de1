/*
 * Reads a file's status with statx, or with fstatat once statx proves unusable, into an ordinary
 * struct stat. The stat_* routines decide whether links are followed, and each ends in
 * read_status_at, relative to state.cwd_dir_fd. obtain_status sits on top: unless state.have_stat
 * says the caller's buffer is already filled, it calls options.stat_fn, then records the outcome
 * in the shared state for later readers.
 */
#include "run/status.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <error.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include "run/diagnostics.h"
#include "run/options.h"
#include "run/state.h"
#include "text/internal_error.h"

namespace {

// glibc's x86-64 `struct stat` ends in three reserved 64-bit words that nothing
// reads; the first two hold the birth time. Elsewhere there is no room for it.
template <typename S>
concept has_spare_words = requires(S &s) {
    requires sizeof(s.__glibc_reserved) >= 2 * sizeof(int64_t);
    requires sizeof(s.__glibc_reserved[0]) == sizeof(int64_t);
};

// Writes nothing when S has no spare words, so callers need no platform check.
template <typename S> void store_birth_time(S *buf, int64_t seconds, int64_t nanoseconds) {
    if constexpr (has_spare_words<S>) {
        buf->__glibc_reserved[0] = seconds;
        buf->__glibc_reserved[1] = nanoseconds;
    }
}

template <typename S> struct timespec load_birth_time(const S *buf) {
    if constexpr (has_spare_words<S>)
        return {static_cast<time_t>(buf->__glibc_reserved[0]),
                static_cast<long>(buf->__glibc_reserved[1])};
    else
        return {0, -1};
}

// Set once statx turns out to be missing (old kernels) or forbidden (some
// sandboxes); from then on plain fstatat is used and birth times are unknown.
bool statx_unusable;

void copy_statx(const struct statx &sx, struct stat *buf) {
    // statx delivers device numbers as major and minor parts; makedev packs them into the dev_t
    // that struct stat holds.
    buf->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    buf->st_ino = sx.stx_ino;
    buf->st_mode = sx.stx_mode;
    buf->st_nlink = sx.stx_nlink;
    buf->st_uid = sx.stx_uid;
    buf->st_gid = sx.stx_gid;
    buf->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    buf->st_size = static_cast<off_t>(sx.stx_size);
    buf->st_blksize = sx.stx_blksize;
    buf->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    buf->st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    buf->st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    buf->st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // The mask, not a zero time, tells whether the file system supplied a birth time.
    if (sx.stx_mask & STATX_BTIME)
        store_birth_time(buf, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else
        mark_birth_time_unknown(buf);
}

// A negative descriptor other than AT_FDCWD is a broken precondition, so it stops the run here
// instead of surfacing as a misleading EBADF for the file.
void check_cwd_dir_fd() {
    if (state.cwd_dir_fd != AT_FDCWD && state.cwd_dir_fd < 0)
        internal_error("state.cwd_dir_fd == AT_FDCWD || state.cwd_dir_fd >= 0");
}

// The last step of following a link that leads nowhere: the link's own status.
int fallback_stat(const char *name, struct stat *buf) {
    if (options.debug_flags & DEBUG_STAT)
        fprintf(stderr, "fallback_stat(): stat(%s) failed; falling back on lstat()\n", name);
    return read_status_at(state.cwd_dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

} // namespace

void mark_birth_time_unknown(struct stat *buf) {
    store_birth_time(buf, 0, -1);
}

struct timespec stat_birth_time(const struct stat *buf) {
    return load_birth_time(buf);
}

int read_status_at(int dir_fd, const char *name, struct stat *buf, int flags) {
    if (!statx_unusable) {
        struct statx sx;
        // stat and fstatat never trigger an automount; neither does this.
        if (statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) ==
            0) {
            copy_statx(sx, buf);
            return 0;
        }
        // ENOSYS and EPERM are taken as statx itself being unavailable; another error, such as
        // ENOENT, concerns the file and goes back with errno intact.
        if (errno != ENOSYS && errno != EPERM) {
            mark_birth_time_unknown(buf);
            return -1;
        }
        // Later calls skip statx, and this one still gets its answer from the fstatat below.
        statx_unusable = true;
    }
    const int result = fstatat(dir_fd, name, buf, flags);
    // Must follow fstatat, which overwrites the buffer and with it any earlier mark.
    mark_birth_time_unknown(buf);
    return result;
}

int stat_nofollow(const char *name, struct stat *buf) {
    check_cwd_dir_fd();
    mark_birth_time_unknown(buf);
    return read_status_at(state.cwd_dir_fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

int stat_follow(const char *name, struct stat *buf) {
    check_cwd_dir_fd();
    mark_birth_time_unknown(buf);
    if (read_status_at(state.cwd_dir_fd, name, buf, 0) == 0)
        return 0;
    // ENOENT means a dangling link or a missing name. For a missing name the second read fails as
    // well, so the caller still sees ENOENT. Other errors, such as EACCES, are returned without a
    // retry.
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
    mark_birth_time_unknown(buf);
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
            // Saved at once, since later calls may change errno before it is reported.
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
    // Also reached when the status was already held, so the buffer passed in must be the one
    // filled for this entry. file_type receives the whole mode, permission bits included.
    state.have_stat = true;
    state.have_type = true;
    state.file_type = buf->st_mode;
    return 0;
}
