/*
 * Runs one search from start to finish: it resets the shared options and state, turns the
 * arguments into eval_tree, then walks the start points one after another. Parsing, the walk and
 * the tests all read those globals, so the setup has to come first.
 */
#include "run/run.h"

#include <clocale>
#include <cstdlib>

#include "actions/finish.h"
#include "actions/output.h"
#include "expr/build.h"
#include "expr/dump.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "run/leading.h"
#include "run/visitor.h"
#include "text/closeout.h"
#include "text/progname.h"
#include "util/options.h"
#include "util/start_dir.h"
#include "util/state.h"
#include "util/status.h"

static void walk_start_points(int argc, char **argv, int first) {
    int k = first;
    // With first = 1 and the arguments a b -print, a and b are each walked in turn and k stops at
    // 3.
    for (; k < argc && !starts_expression(argv[k], true); ++k)
        search_start_point(argv[k]);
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
    init_options(&options);
    setlocale(LC_ALL, "");
    atexit(close_standard_output);

    const int first = parse_leading_options(argc, argv);
    // Chosen before the expression is built, because parsers such as parse_samefile already call
    // options.stat_fn.
    if (options.debug_flags & DEBUG_STAT)
        options.stat_fn = debug_stat;
    eval_tree = build_expression(argc, argv, first);

    record_start_directory();
    // Only now that the command line is accepted: a refused one changes no file.
    open_named_destinations(pred_list);
    walk_start_points(argc, argv, first);

    show_success_rates(eval_tree);
    finish_pending_work(nullptr);
    return state.exit_status;
}
