#include "run/run.h"

#include <clocale>
#include <cstdlib>

#include "expr/tree.h"
#include "run/leading.h"
#include "run/util.h"
#include "text/closeout.h"
#include "text/progname.h"
#include "walk/visit.h"

int starting_desc = -1;

// Skeleton: replaced by the full run sequence.
int dirquest_main(int argc, char **argv) {
    set_program_name(argv[0]);
    init_options(&options);
    setlocale(LC_ALL, "");
    atexit(close_standard_output);
    int first = parse_leading_options(argc, argv);
    eval_tree = build_expression(argc, argv, first);
    return state.exit_status;
}

void finish_pending_work() {}
