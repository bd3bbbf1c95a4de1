#include "node/nodes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "node/traits.h"
#include "text/internal_error.h"
#include "text/xalloc.h"
#include "util/options.h"

Predicate *pred_list;
Predicate *pred_list_last;
Predicate *eval_tree;

static bool is_option_row(const ParserTableEntry *entry) {
    return entry->type == ARG_OPTION || entry->type == ARG_POSITIONAL_OPTION;
}

Predicate *new_pred(const ParserTableEntry *entry) {
    if (is_option_row(entry))
        internal_error("new_pred: options do not create nodes of their own row");
    // Zeroed: null links and texts, zero counters, NO_TYPE, NO_PREC, cost Nothing,
    // and the argument record cleared.
    Predicate *node = static_cast<Predicate *>(xcalloc(1, sizeof *node));
    node->need_stat = true;
    node->need_type = true;
    node->est_success_rate = 1.0f;
    node->literal_control_chars = options.pass_control_chars;
    node->parser_entry = entry;
    if (pred_list == nullptr)
        pred_list = node;
    else
        pred_list_last->pred_next = node;
    pred_list_last = node;
    return node;
}

Predicate *new_and_node(const ParserTableEntry *entry) {
    Predicate *node = new_pred(entry);
    node->pred_func = entry->pred_func; // the and row's routine
    node->p_name = "-a";
    node->p_type = BI_OP;
    node->p_prec = AND_PREC;
    node->need_stat = false;
    node->need_type = false;
    return node;
}

Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func) {
    Predicate *node = new_pred(entry);
    node->pred_func = func;
    node->p_name = entry->parser_name;
    // The argument record is already zero: new_pred clears the whole node.
    node->p_type = PRIMARY;
    node->p_prec = NO_PREC;
    apply_traits(node);
    return node;
}

Predicate *insert_primary(const ParserTableEntry *entry) {
    if (entry->pred_func == nullptr)
        internal_error("insert_primary: the row has a predicate routine");
    return insert_primary_with(entry, entry->pred_func);
}

const char *name_of(const Predicate *node) {
    return node != nullptr && node->p_name != nullptr ? node->p_name : "";
}

void for_each_node_in_order(Predicate *tree, void (*visit)(Predicate *node)) {
    // The path down to the current node. It runs after every entry while a batch of
    // commands is pending, so the path of an ordinary tree is kept on the stack: a walk
    // of one costs no allocation. Deeper trees move it to the heap.
    constexpr size_t ON_STACK = 64;
    Predicate *on_stack[ON_STACK];
    Predicate **pending = on_stack;
    size_t capacity = ON_STACK, depth = 0;
    Predicate *node = tree;
    while (node != nullptr || depth > 0) {
        while (node != nullptr) {
            if (depth == capacity) {
                if (capacity > SIZE_MAX / (2 * sizeof *pending))
                    xalloc_die();
                capacity *= 2;
                if (pending == on_stack) {
                    pending = static_cast<Predicate **>(xmalloc(capacity * sizeof *pending));
                    memcpy(pending, on_stack, sizeof on_stack);
                } else {
                    pending =
                        static_cast<Predicate **>(xrealloc(pending, capacity * sizeof *pending));
                }
            }
            pending[depth++] = node;
            node = node->pred_left;
        }
        node = pending[--depth];
        visit(node);
        node = node->pred_right;
    }
    if (pending != on_stack)
        free(pending);
}

void *grow_walk_stack(void *items, const void *first, size_t capacity, size_t item_size) {
    if (capacity > SIZE_MAX / (2 * item_size))
        xalloc_die();
    if (items != first)
        return xrealloc(items, 2 * capacity * item_size);
    void *moved = xmalloc(2 * capacity * item_size);
    memcpy(moved, first, capacity * item_size);
    return moved;
}
