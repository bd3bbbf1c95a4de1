#include "actions/finish.h"

#include "actions/exec.h"
#include "actions/output.h"
#include "node/nodes.h"
#include "util/state.h"
#include "walk/fts.h"

void finish_pending_work(FTS *walk) {
    // Nothing more is read for a walk ended early (-quit).
    if (walk != nullptr)
        fts_halt_read_ahead(walk);
    if (eval_tree == nullptr)
        return;
    run_pending_exec_batches(eval_tree);
    if (state.execdirs_outstanding)
        run_pending_execdir_batches(eval_tree);
    for_each_node_in_order(eval_tree, finish_output_file);
}
