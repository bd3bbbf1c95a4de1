// Reading a file's status under the run's symbolic-link policy.
//
// Birth time. `struct stat` on Linux has no birth-time member, so the status
// routines read the status with statx and keep the birth time in the two spare
// words glibc reserves at the end of `struct stat` on x86-64 (seconds, then
// nanoseconds). The birth time thus travels with every copy of the buffer, costs
// nothing extra to carry, and statx costs the same system call as fstatat.
// Nanoseconds of -1 mean "unknown": set by mark_birth_time_unknown, and left when
// the file system does not report a birth time, when statx is unavailable, or on
// a platform whose `struct stat` has no spare words (there the birth time is
// always unknown). A buffer filled by plain fstatat/stat has zeros there (the
// kernel clears the spare words), which readers also treat as unknown, since a
// known birth time has non-zero seconds. Read it only through stat_birth_time.
#pragma once

#include <ctime>
#include <sys/stat.h>

// Reads the status of `name`, relative to state.cwd_dir_fd; 0, or -1 with errno.
using StatFunc = int (*)(const char *name, struct stat *buf);

int stat_nofollow(const char *name, struct stat *buf);
int stat_follow(const char *name, struct stat *buf);
int stat_follow_args(const char *name, struct stat *buf);
int debug_stat(const char *name, struct stat *buf);

// Sets the buffer's birth-time nanoseconds to -1.
void mark_birth_time_unknown(struct stat *buf);
// The birth time held in `buf`; tv_nsec is -1 when it is not known.
struct timespec stat_birth_time(const struct stat *buf);

// fstatat (flags: 0 or AT_SYMLINK_NOFOLLOW) that also records the birth time
// when the file system reports one. For walkers and other direct status readers.
int read_status_at(int dir_fd, const char *name, struct stat *buf, int flags);

// Reads the current file's status unless it is already held; 0, or -1 after
// reporting the failure (silently when the file vanished under
// -ignore_readdir_race).
int obtain_status(const char *path, const char *name, struct stat *buf);
