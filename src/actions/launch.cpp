#include "actions/launch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions/exec.h"
#include "run/diagnostics.h"
#include "run/options.h"
#include "run/run.h"
#include "run/state.h"
#include "text/internal_error.h"
#include "text/xalloc.h"

extern char **environ;

bool first_launch = true;

namespace {

// The children's standard input under -ok and -okdir, opened once.
int null_input_fd = -1;

bool open_null_input() {
    if (null_input_fd >= 0)
        return true;
    // Above the standard descriptors, so that it is never one the child keeps.
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int saved_errno = errno;
        close(fd);
        errno = saved_errno;
        fd = moved;
    }
    if (fd < 0) {
        error(0, errno, "%s", quote_for_message(0, "/dev/null"));
        return false;
    }
    null_input_fd = fd;
    return true;
}

// Where the command runs, as the child's file actions: the entry's directory or the
// starting directory; nothing when that is the working directory already.
struct CommandDirectory {
    int fd;           // AT_FDCWD: by name, or nowhere else
    const char *name; // the starting directory's name when it has no descriptor
};

CommandDirectory command_directory(const ExecCommand *execp) {
    if (execp->in_entry_dir || execp->dir_fd >= 0)
        return {execp->dir_fd, nullptr};
    return {AT_FDCWD, starting_dir_name};
}

bool changes_directory(const CommandDirectory &dir) {
    return dir.fd != AT_FDCWD || dir.name != nullptr;
}

// Whether the child could have entered `dir`; a failed spawn is otherwise blamed on
// the utility.
bool can_enter(const CommandDirectory &dir) {
    if (dir.fd != AT_FDCWD)
        return faccessat(dir.fd, ".", X_OK, AT_EACCESS) == 0;
    return dir.name == nullptr || faccessat(AT_FDCWD, dir.name, X_OK, AT_EACCESS) == 0;
}

// The file the search path gives for `utility`, looked up from `dir_fd` as the
// child looks it up from its working directory; null when none is executable.
char *find_in_search_path(const char *utility, int dir_fd) {
    if (strchr(utility, '/') != nullptr)
        return xstrdup(utility);
    const char *path = getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    const size_t utility_length = strlen(utility);
    for (const char *element = path;; ++element) {
        const char *end = strchrnul(element, ':');
        const size_t length = static_cast<size_t>(end - element);
        char *candidate = static_cast<char *>(xmalloc(length + 1 + utility_length + 1));
        memcpy(candidate, element, length);
        size_t used = length;
        if (length > 0)
            candidate[used++] = '/';
        memcpy(candidate + used, utility, utility_length + 1);
        struct stat st;
        if (fstatat(dir_fd, candidate, &st, 0) == 0 && S_ISREG(st.st_mode) &&
            faccessat(dir_fd, candidate, X_OK, AT_EACCESS) == 0)
            return candidate;
        free(candidate);
        if (*end == '\0')
            return nullptr;
        element = end;
    }
}

// A file the system cannot execute is run as a script of the shell, as the
// command search of the C library's exec family does.
int spawn_through_shell(pid_t *pid, char *const *argv, const posix_spawn_file_actions_t *actions,
                        int dir_fd) {
    char *script = find_in_search_path(argv[0], dir_fd);
    if (script == nullptr)
        return ENOEXEC;
    size_t count = 0;
    while (argv[count] != nullptr)
        ++count;
    char **shell_argv = static_cast<char **>(xreallocarray(nullptr, count + 2, sizeof *shell_argv));
    static char shell[] = "/bin/sh";
    shell_argv[0] = shell;
    shell_argv[1] = script;
    for (size_t k = 1; k <= count; ++k)
        shell_argv[k + 1] = argv[k];
    const int result = posix_spawn(pid, shell, actions, nullptr, shell_argv, environ);
    free(shell_argv);
    free(script);
    return result;
}

// Starts the command; 0, or the error number of what failed.
int spawn_command(const ExecCommand *execp, char *const *argv, pid_t *pid) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        xalloc_die();
    int result = 0;
    if (execp->null_stdin) {
        if (open_null_input())
            result = posix_spawn_file_actions_adddup2(&actions, null_input_fd, STDIN_FILENO);
        else
            result = posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    const CommandDirectory dir = command_directory(execp);
    if (result == 0 && dir.fd != AT_FDCWD)
        result = posix_spawn_file_actions_addfchdir_np(&actions, dir.fd);
    else if (result == 0 && dir.name != nullptr)
        result = posix_spawn_file_actions_addchdir_np(&actions, dir.name);
    if (result == ENOMEM)
        xalloc_die();
    if (result == 0)
        result = posix_spawnp(pid, argv[0], &actions, nullptr, argv, environ);
    if (result == ENOEXEC)
        result = spawn_through_shell(pid, argv, &actions, dir.fd);
    if (result != 0 && result != EAGAIN && changes_directory(dir) && !can_enter(dir)) {
        error(0, result, "Failed to change directory");
        result = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

void trace_launch(char *const *argv) {
    int count = 0;
    while (argv[count] != nullptr)
        ++count;
    fprintf(stderr, "DebugExec: launching process (argc=%d):", count);
    for (int k = 0; k < count; ++k)
        fprintf(stderr, " %s", quote_for_message(0, argv[k]));
    fputc('\n', stderr);
}

void trace_end(pid_t pid, int status) {
    if (WIFSIGNALED(status))
        fprintf(stderr, "DebugExec: process (PID=%ld) terminated by signal %d\n",
                static_cast<long>(pid), WTERMSIG(status));
    else
        fprintf(stderr, "DebugExec: process (PID=%ld) terminated with exit status %d\n",
                static_cast<long>(pid), WEXITSTATUS(status));
}

// The outcome of a command that could not be started: that of a child ending with 1.
int not_started(const ExecCommand *execp) {
    if (execp->batched)
        state.exit_status = 1;
    return 0;
}

} // namespace

int launch_command(BuildControl *ctl, BuildState *build_state) {
    ExecCommand *execp = static_cast<ExecCommand *>(build_state->context);
    if (!execp->in_entry_dir && execp->dir_fd != starting_desc)
        internal_error("execp->dir_fd == starting_desc");
    push_argument(ctl, build_state, nullptr, 0, nullptr, 0, false);
    char *const *argv = build_state->vector;
    const char *utility = argv[0];
    if (options.debug_flags & DEBUG_EXEC)
        trace_launch(argv);
    fflush(stdout);
    fflush(stderr);
    if (first_launch) {
        signal(SIGCHLD, SIG_DFL);
        first_launch = false;
    }

    pid_t pid;
    const int spawned = spawn_command(execp, argv, &pid);
    clear_arguments(ctl, build_state);
    if (spawned == EAGAIN)
        error(1, spawned, "cannot fork");
    if (spawned > 0)
        error(0, spawned, "%s", quote_for_message(0, utility));
    if (spawned != 0)
        return not_started(execp);

    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error(0, errno, "error waiting for %s", quote_for_message(0, utility));
            state.exit_status = 1;
            return 0;
        }
    }
    if (options.debug_flags & DEBUG_EXEC)
        trace_end(pid, status);
    if (WIFSIGNALED(status)) {
        error(0, 0, "%s terminated by signal %d", quote_for_message(0, utility), WTERMSIG(status));
        // A command that crashed is a failure of the run, whichever the form.
        state.exit_status = 1;
        return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 1;
    if (execp->batched)
        state.exit_status = 1;
    return 0;
}
