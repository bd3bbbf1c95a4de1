/*
 * Completes the parsed predicate list and verifies it. insert_implicit_ands walks the list and has
 * join_after link an and node wherever one operand directly follows another, keeping
 * pred_list_last correct for later appends. check_pred_list compares each node with its parser row
 * and its routine's traits, and reports a mismatch as an internal error.
 */
#include "expr/list_rules.h"

#include <cstdint>
#include <error.h>

#include "expr/parser.h"
#include "node/nodes.h"
#include "node/traits.h"
#include "text/internal_error.h"

static bool is_option_row(const ParserTableEntry *entry) {
    return entry->type == ARG_OPTION || entry->type == ARG_POSITIONAL_OPTION;
}

// Looked up on the first call and kept, as one expression can need many and nodes.
static const ParserTableEntry *and_row() {
    static const ParserTableEntry *row = nullptr;
    if (row == nullptr) {
        row = find_parser("and");
        if (row == nullptr)
            internal_error("the primary table has a row named \"and\"");
    }
    return row;
}

// Whether `next` begins an operand: a primary, '!' or '('.
static bool begins_operand(const Predicate *next) {
    return next->p_type == PRIMARY || next->p_type == UNI_OP || next->p_type == OPEN_PAREN;
}

// An and node placed between `prev` and the node after it when `prev` ends an operand.
static void join_after(Predicate *prev) {
    switch (prev->p_type) {
    case PRIMARY:
    case CLOSE_PAREN:
        break;
    case UNI_OP:
    case BI_OP:
    case OPEN_PAREN:
        return;
    case NO_TYPE:
    default:
        // The nonzero status makes error exit, so a node without a type never reaches the
        // insertion below.
        error(1, 0, "oops -- invalid default insertion of and!");
    }
    Predicate *next = prev->pred_next;
    Predicate *and_node = new_and_node(and_row());
    // new_and_node appended it: move it between the two.
    Predicate *before_and = next;
    while (before_and->pred_next != and_node)
        before_and = before_and->pred_next;
    // The tail has to be cut before the and node is linked in front of `next`; otherwise the last
    // node would still point to it and the list would become a ring.
    before_and->pred_next = nullptr;
    pred_list_last = before_and;
    and_node->pred_next = next;
    prev->pred_next = and_node;
}

// Starts at `before`, or at the head of the list when it is null. After an insertion the walk
// steps onto the new and node, a binary operator, so nothing is added after it: a b c becomes a
// and b and c.
void insert_implicit_ands(Predicate *before) {
    for (Predicate *prev = before != nullptr ? before : pred_list;
         prev != nullptr && prev->pred_next != nullptr; prev = prev->pred_next)
        if (begins_operand(prev->pred_next))
            join_after(prev);
}

// The null checks come first because the later ones follow those pointers.
static void check_node(const Predicate *node) {
    if (node->pred_func == nullptr)
        internal_error("check_pred_list: every node has a predicate routine");
    const ParserTableEntry *entry = node->parser_entry;
    if (entry == nullptr)
        internal_error("check_pred_list: every node has a table row");
    // A row without a routine of its own, such as an alias's, fits any routine.
    if (entry->pred_func != nullptr && entry->pred_func != node->pred_func)
        internal_error("check_pred_list: a node uses its row's predicate routine");
    if (is_option_row(entry))
        internal_error("check_pred_list: no node is made for an option's own row");
    const PrimaryTraits *traits = node_traits(node);
    if (traits == nullptr)
        internal_error("check_pred_list: every node's routine has its traits stated");
    switch (entry->type) {
    case ARG_NOOP:
    case ARG_TEST:
    case ARG_SPECIAL:
    case ARG_PUNCTUATION:
        if (node->side_effects || node->no_default_print)
            internal_error("check_pred_list: tests, operators and no-op nodes have neither "
                           "side effects nor no_default_print");
        break;
    case ARG_ACTION:
        // Only -prune and -quit state that they leave the default -print in place.
        if (!node->side_effects)
            internal_error("check_pred_list: actions have side effects");
        break;
    default:
        break;
    }
    // Side effects and the default print belong to the routine, whatever its arguments.
    if (node->side_effects != traits->side_effects ||
        node->no_default_print != traits->no_default_print)
        internal_error("check_pred_list: a node has its routine's side effects and default print");
}

void check_pred_list(const Predicate *from) {
    for (const Predicate *node = from; node != nullptr; node = node->pred_next)
        check_node(node);
}
