#include "actions/launch.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions/exec.h"
#include "text/descriptors.h"
#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/start_dir.h"
#include "util/state.h"

bool first_launch = true;
std::atomic<uint64_t> tree_changes = 0;

namespace {

// The children's standard input under -ok and -okdir, opened once.
int null_input_fd = -1;

bool open_null_input() {
    if (null_input_fd >= 0)
        return true;
    // Above the standard descriptors, so that it is never one the child keeps.
    const int fd = move_off_standard_streams(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (fd < 0) {
        error(0, errno, "%s", quote_for_message(0, "/dev/null"));
        return false;
    }
    null_input_fd = fd;
    return true;
}

// Where the command runs: the entry's directory or the starting directory, by
// descriptor, or by name when the starting directory has none; nowhere else when
// that is the working directory already.
struct CommandDirectory {
    int fd;           // AT_FDCWD: by name, or nowhere else
    const char *name; // the starting directory's name when it has no descriptor
};

CommandDirectory command_directory(const ExecCommand *execp) {
    if (execp->in_entry_dir || execp->dir_fd >= 0)
        return {execp->dir_fd, nullptr};
    return {AT_FDCWD, starting_dir_name};
}

// What the child could not do before running the command. A child made by vfork
// shares the parent's memory until it execs or exits, so it leaves the reason here
// and the parent reports it: the child itself touches no stream.
enum ChildStage : int {
    CHILD_RAN = 0,
    CHILD_NO_DIRECTORY = 1, // could not enter the command's directory
    CHILD_NO_INPUT = 2,     // could not replace standard input
    CHILD_NO_COMMAND = 3,   // exec failed
};

struct ChildFailure {
    volatile int stage;
    volatile int error;
};

ChildFailure child_failure;

[[noreturn]] void child_fails(ChildStage stage) {
    child_failure.error = errno;
    child_failure.stage = stage;
    _exit(1);
}

bool enter_directory(const CommandDirectory &dir) {
    if (dir.fd != AT_FDCWD)
        return fchdir(dir.fd) == 0;
    return dir.name == nullptr || chdir(dir.name) == 0;
}

// The shell that runs a file the system cannot execute, as execvp does.
void exec_as_script(const char *file, char *const *argv) {
    size_t count = 0;
    while (argv[count] != nullptr)
        ++count;
    // A variable-length array: the child of vfork must not allocate.
    char *shell_argv[count + 2];
    static char shell[] = "/bin/sh";
    shell_argv[0] = shell;
    shell_argv[1] = const_cast<char *>(file);
    for (size_t k = 1; k <= count; ++k)
        shell_argv[k + 1] = argv[k];
    execv(shell, shell_argv);
}

void exec_file(const char *file, char *const *argv) {
    execv(file, argv);
    if (errno == ENOEXEC)
        exec_as_script(file, argv);
}

// execvp: the utility looked up in each element of the search path in turn (an
// empty element is the working directory; without PATH, /bin and /usr/bin), the
// search going on past a missing file or a denied one. A candidate whose name does
// not resolve is skipped after a look-up alone: a failed execve first builds the
// whole description of the new program, which costs more than the look-up by far.
// Returns with errno set when nothing could be run.
void exec_utility(char *const *argv) {
    const char *file = argv[0];
    if (*file == '\0') {
        errno = ENOENT;
        return;
    }
    if (strchr(file, '/') != nullptr) {
        exec_file(file, argv);
        return;
    }
    const char *path = getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    const size_t file_length = strnlen(file, NAME_MAX + 1) + 1;
    const size_t path_length = strnlen(path, PATH_MAX - 1) + 1;
    if (file_length > NAME_MAX + 1) {
        errno = ENAMETOOLONG;
        return;
    }
    char candidate[path_length + file_length + 1];
    bool denied = false;
    for (const char *element = path;; ++element) {
        const char *end = strchrnul(element, ':');
        const size_t length = static_cast<size_t>(end - element);
        if (length < path_length) {
            memcpy(candidate, element, length);
            const size_t at = length == 0 ? 0 : length + 1;
            candidate[length] = '/';
            memcpy(candidate + at, file, file_length);
            const bool missing = faccessat(AT_FDCWD, candidate, X_OK, AT_EACCESS) != 0 &&
                                 (errno == ENOENT || errno == ENOTDIR);
            if (!missing)
                exec_file(candidate, argv);
            switch (errno) {
            case EACCES:
                denied = true;
                break;
            case ENOENT:
            case ESTALE:
            case ENOTDIR:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                return;
            }
        }
        if (*end == '\0')
            break;
        element = end;
    }
    if (denied)
        errno = EACCES;
}

// Starts the command with vfork: no copy of the page tables, and the parent waits
// until the child has called exec. The utility is found as execvp finds it. The directory is
// entered first, so that standard input never replaces the descriptor of the
// directory. The pid, or -1 with errno when no child could be made.
pid_t start_command(const ExecCommand *execp, char *const *argv, const CommandDirectory &dir,
                    bool null_input_open) {
    child_failure.stage = CHILD_RAN;
    child_failure.error = 0;
    const pid_t pid = vfork();
    if (pid != 0)
        return pid;
    if (!enter_directory(dir))
        child_fails(CHILD_NO_DIRECTORY);
    if (execp->null_stdin) {
        if (null_input_open) {
            if (dup2(null_input_fd, STDIN_FILENO) < 0)
                child_fails(CHILD_NO_INPUT);
        } else {
            close(STDIN_FILENO);
        }
    }
    exec_utility(argv);
    child_fails(CHILD_NO_COMMAND);
}

// Reports what kept the child from running the command, as the child would have;
// false when nothing did.
bool report_child_failure(const char *utility) {
    const int errnum = child_failure.error;
    switch (child_failure.stage) {
    case CHILD_NO_DIRECTORY:
        error(0, errnum, "Failed to change directory");
        break;
    case CHILD_NO_INPUT:
        error(0, errnum, "Cannot close standard input");
        break;
    case CHILD_NO_COMMAND:
        error(0, errnum, "%s", quote_for_message(0, utility));
        break;
    default:
        return false;
    }
    return true;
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

    const bool null_input_open = execp->null_stdin && open_null_input();
    note_tree_change();
    const pid_t pid = start_command(execp, argv, command_directory(execp), null_input_open);
    if (pid < 0)
        error(1, errno, "cannot fork");
    // A command that could not be run fails the run, whichever the form.
    if (report_child_failure(utility))
        raise_exit_status();
    clear_arguments(ctl, build_state);

    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            note_tree_change();
            error(0, errno, "error waiting for %s", quote_for_message(0, utility));
            state.exit_status = 1;
            return 0;
        }
    }
    note_tree_change();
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
