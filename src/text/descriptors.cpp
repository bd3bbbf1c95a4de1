/*
 * Duplicates descriptors to numbers above standard error, keeping their close-on-exec flag.
 */
#include "text/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int dup_above_standard_streams(int fd) {
    const int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags < 0)
        return -1;
    return fcntl(fd, (fd_flags & FD_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
}

int move_off_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = dup_above_standard_streams(fd);
    // close may change errno, which must still explain a failed duplication.
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}
