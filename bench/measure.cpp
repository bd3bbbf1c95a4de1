// dq_measure: runs one program and reports its wall time and peak memory.
//
//   dq_measure STDIN STDOUT STDERR PROGRAM [ARG]...
//
// writes one line "SECONDS MAX_RSS_KIB WAIT_STATUS CPU_SECONDS" on its own standard output.
// The peak resident size the kernel reports for a child includes what the process held
// before it called exec, so the child is started from this small program (linked
// statically where possible) rather than from the Python runner.
#include <cerrno>
#include <cstdio>
#include <error.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double seconds_of(const struct timeval &t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

void redirect(const char *path, int flags, int target) {
    int fd = open(path, flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0)
        _exit(126);
    close(fd);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5)
        error(2, 0, "usage: dq_measure STDIN STDOUT STDERR PROGRAM [ARG]...");
    double start = now();
    pid_t pid = fork();
    if (pid < 0)
        error(1, errno, "fork");
    if (pid == 0) {
        redirect(argv[1], O_RDONLY, STDIN_FILENO);
        redirect(argv[2], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(argv[3], O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            error(1, errno, "wait4");
    double elapsed = now() - start;
    printf("%.6f %ld %d %.6f\n", elapsed, usage.ru_maxrss, status,
           seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime));
    return 0;
}
