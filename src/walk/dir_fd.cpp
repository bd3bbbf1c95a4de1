/*
 * Opens a directory relative to a descriptor, and answers from an open descriptor alone, without
 * another path lookup, whether it may be searched and which directory it is.
 */
#include "walk/dir_fd.h"

#include <cerrno>
#include <cstdint>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "text/descriptors.h"

int open_directory_below(int dir_fd, const char *name, bool nofollow, bool same_mount) {
    int flags = DIRECTORY_OPEN_FLAGS;
    if (nofollow)
        flags |= O_NOFOLLOW;
    if (!same_mount)
        return move_off_standard_streams(openat(dir_fd, name, flags));
    // Never across a mount point: opening an automount point mounts it.
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    // Crossing a mount fails with EXDEV.
    how.resolve = RESOLVE_NO_XDEV;
    return move_off_standard_streams(
        static_cast<int>(syscall(SYS_openat2, dir_fd, name, &how, sizeof how)));
}

bool directory_searchable(bool granted, int fd) {
    // The empty path tests `fd` itself, under the effective ids; a failure such as EINVAL counts
    // as searchable.
    return granted || faccessat(fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0 ||
           (errno != EACCES && errno != EPERM);
}

bool identity_without_sync(int fd, struct stat *st) {
    struct statx sx;
    const unsigned wanted = STATX_TYPE | STATX_INO;
    // statx can succeed with a field left unfilled, so the mask must show both.
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, wanted, &sx) != 0 ||
        (sx.stx_mask & wanted) != wanted)
        return false;
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    // Permission bits were not requested, so they are dropped.
    st->st_mode = sx.stx_mode & S_IFMT;
    return true;
}
