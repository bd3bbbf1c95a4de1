// Directory descriptors as the walk and the threads reading ahead of it both use them:
// how a directory is opened below its parent, whether it may be searched, and the
// least room a read of its records is given, and how those records are stepped through.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

enum : int { DIRECTORY_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_DIRECTORY | O_CLOEXEC };

enum : size_t {
    // getdents64 is given at least this much room, enough for any record.
    SMALLEST_READ = 4096,
};

// The record at byte `pos` of records read by getdents64; the next is d_reclen on.
inline const struct dirent64 *record_at(const char *records, size_t pos) {
    return reinterpret_cast<const struct dirent64 *>(records + pos);
}

// Opens the directory `name` relative to `dir_fd` (without following a link when
// `nofollow`; with `same_mount`, by openat2 refusing to cross a mount point), numbered
// above the standard streams. -1 with errno on failure.
int open_directory_below(int dir_fd, const char *name, bool nofollow, bool same_mount);

// The type, device and inode of the directory just opened on `fd`, as the system knows
// them already (the open has looked it up: on FUSE or NFS a status read would be one
// more round trip to the server), in *st with everything else zero. False when the
// system cannot tell them so.
bool identity_without_sync(int fd, struct stat *st);

// Whether the directory open on `fd` may be searched (always, when `granted`); false
// with errno when not. Anything but a refusal is found out when it is used.
bool directory_searchable(bool granted, int fd);
