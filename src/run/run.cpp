#include "run/run.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include "actions/exec.h"
#include "actions/output.h"
#include "expr/build.h"
#include "expr/dump.h"
#include "expr/tree.h"
#include "node/predicate.h"
#include "run/leading.h"
#include "run/visitor.h"
#include "text/closeout.h"
#include "text/progname.h"
#include "text/xalloc.h"
#include "util/options.h"
#include "util/state.h"
#include "util/status.h"

int starting_desc = -1;

char *starting_dir_name;

// getcwd into a buffer grown until the name fits; null with errno on failure.
static char *current_directory_name() {
    size_t size = 256;
    for (;;) {
        char *buffer = static_cast<char *>(xmalloc(size));
        if (getcwd(buffer, size) != nullptr)
            return buffer;
        const int saved_errno = errno;
        free(buffer);
        if (saved_errno != ERANGE) {
            errno = saved_errno;
            return nullptr;
        }
        if (size > SIZE_MAX / 2)
            xalloc_die();
        size *= 2;
    }
}

static void record_start_directory() {
    // Close-on-exec: the commands started by the exec actions must not inherit it.
    starting_desc = open(".", O_RDONLY | O_CLOEXEC);
    if (starting_desc >= 0 && fchdir(starting_desc) != 0) {
        close(starting_desc);
        starting_desc = -1;
    }
    if (starting_desc < 0) {
        // Without a descriptor the directory must at least have a name, where the
        // commands of -exec and -ok are run.
        starting_dir_name = current_directory_name();
        if (starting_dir_name == nullptr) {
            if (errno == ENOMEM)
                xalloc_die();
            error(1, errno, "cannot get current directory");
        }
    }
}

static void walk_start_points(int argc, char **argv, int first) {
    int k = first;
    for (; k < argc && !starts_expression(argv[k], true); ++k) {
        search_start_point(argv[k]); // sets state.start_path_length
    }
    if (k == first) {
        // Writable: actions may change the path text in place.
        static char dot[] = ".";
        search_start_point(dot);
    }
}

int dirquest_main(int argc, char **argv) {
    set_program_name(argv[0]);
    use_large_buffer(stdout);
    state.exit_status = 0;
    state.execdirs_outstanding = false;
    state.cwd_dir_fd = AT_FDCWD;
    init_options(&options);
    setlocale(LC_ALL, "");
    atexit(close_standard_output);

    const int first = parse_leading_options(argc, argv);
    if (options.debug_flags & DEBUG_STAT)
        options.stat_fn = debug_stat;
    eval_tree = build_expression(argc, argv, first);

    record_start_directory();
    // Only now that the command line is accepted: a refused one changes no file.
    open_named_destinations(pred_list);
    walk_start_points(argc, argv, first);

    show_success_rates(eval_tree);
    finish_pending_work();
    return state.exit_status;
}

void finish_pending_work() {
    // Nothing more is read for a walk ended early (-quit).
    stop_reading_ahead();
    if (eval_tree == nullptr)
        return;
    run_pending_exec_batches(eval_tree);
    if (state.execdirs_outstanding)
        run_pending_execdir_batches(eval_tree);
    for_each_node_in_order(eval_tree, finish_output_file);
}
