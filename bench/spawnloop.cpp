// dq_spawnloop: the floor for commands run one per file: start PROGRAM COUNT times, one
// after the other, each with one argument, waiting for each before the next.
//
//   dq_spawnloop METHOD COUNT PROGRAM ARGUMENT
//     METHOD  posix_spawn  posix_spawn (the C library starts the child with a clone
//                          that shares the parent's memory until it has called exec)
//             vfork        vfork, then execve in the child
//             fork         fork, then execve in the child (copies the page tables)
//
// PROGRAM is an absolute path: no search. Exit status 1 if any run failed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

pid_t start_with(const char *method, char *const *argv) {
    pid_t pid = -1;
    if (strcmp(method, "posix_spawn") == 0) {
        const int result = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
        if (result != 0)
            error(1, result, "posix_spawn");
        return pid;
    }
    if (strcmp(method, "vfork") == 0)
        pid = vfork();
    else if (strcmp(method, "fork") == 0)
        pid = fork();
    else
        error(2, 0, "unknown method %s", method);
    if (pid < 0)
        error(1, errno, "%s", method);
    if (pid == 0) {
        execve(argv[0], argv, environ);
        _exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5)
        error(2, 0, "usage: dq_spawnloop posix_spawn|vfork|fork COUNT PROGRAM ARGUMENT");
    const long count = strtol(argv[2], nullptr, 10);
    char *child_argv[] = {argv[3], argv[4], nullptr};
    int failures = 0;
    for (long k = 0; k < count; ++k) {
        const pid_t pid = start_with(argv[1], child_argv);
        int status;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                error(1, errno, "waitpid");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failures++;
    }
    return failures != 0;
}
