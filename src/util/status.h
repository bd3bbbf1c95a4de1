// Reading a file's status under the run's symbolic-link policy, and its birth time.
//
// Birth time. `struct stat` has no birth time on Linux: where one is wanted (%B,
// -newerB?, -newerXB) it is read with statx for that file, whatever read its status
// (the walk, the threads reading ahead, or the status routines here), so the answer
// is the same for the same file in every link mode, with or without threads, and for
// a start point as below it. It is unknown only when the file system does not keep it
// (or statx cannot be used).
#pragma once

#include <ctime>
#include <sys/stat.h>

// Reads the status of `name` in the directory `dir_fd`, for a file `depth` levels
// below its start point (0: a start point, or a file named on the command line);
// 0, or -1 with errno.
using StatFunc = int (*)(int dir_fd, const char *name, int depth, struct stat *buf);

int stat_nofollow(int dir_fd, const char *name, int depth, struct stat *buf);
int stat_follow(int dir_fd, const char *name, int depth, struct stat *buf);
int stat_follow_args(int dir_fd, const char *name, int depth, struct stat *buf);
int debug_stat(int dir_fd, const char *name, int depth, struct stat *buf);

// The birth time of `name` in `dir_fd`, the file whose status is `st` (a final link
// is followed unless `st` is the link's own status): false when it is not known, or
// the name is no longer that file.
bool read_birth_time(int dir_fd, const char *name, const struct stat *st, struct timespec *birth);
