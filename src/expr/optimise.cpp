#include "expr/optimise.h"
#include "expr/evaluate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <error.h>

#include "expr/costs.h"
#include "expr/dump.h"
#include "expr/operators.h"
#include "expr/rates.h"
#include "filetests/names.h"
#include "filetests/regex.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "text/internal_error.h"
#include "text/xalloc.h"
#include "util/options.h"

namespace {

// Either flag shows the trees before and after; opt_debugging, with DEBUG_TREE_OPT alone, also
// shows the single decisions.
bool tree_debugging() {
    return (options.debug_flags & (DEBUG_TREE | DEBUG_TREE_OPT)) != 0;
}

bool opt_debugging() {
    return (options.debug_flags & DEBUG_TREE_OPT) != 0;
}

// An operator node of `prec` with no left operand and `operand` on its right.
// It is not in the predicate list.
Predicate *new_operator_above(Predicate *operand, Precedence prec) {
    // Zeroed memory gives the node no left operand, no needs, no side effects and counters at 0.
    // As no list holds it, the tree is the only way to reach it.
    Predicate *node = static_cast<Predicate *>(xcalloc(1, sizeof *node));
    node->p_type = BI_OP;
    node->p_prec = prec;
    switch (prec) {
    case OR_PREC:
        node->pred_func = pred_or;
        node->p_name = "-o";
        // Without a left operand the operator's value is that of its right one, so it takes over
        // that operand's rate.
        node->est_success_rate = clamp_rate(operand->est_success_rate);
        break;
    case AND_PREC:
        node->pred_func = pred_and;
        node->p_name = "-a";
        node->est_success_rate = clamp_rate(operand->est_success_rate);
        break;
    case COMMA_PREC:
        node->pred_func = pred_comma;
        node->p_name = ",";
        node->est_success_rate = 1.0f;
        break;
    default:
        internal_error("a chain has the precedence of a binary operator");
    }
    node->p_cost = COST_NOTHING;
    node->pred_right = operand;
    return node;
}

// Puts a new operator node of `prec` in *slot, above what the slot held.
Predicate *set_new_parent(Predicate **slot, Precedence prec) {
    // `slot` is the address of the link itself, the root pointer or a pred_left, so both are
    // replaced in the same way.
    Predicate *node = new_operator_above(*slot, prec);
    *slot = node;
    return node;
}

void write_node_words(const Predicate *node) {
    fputs(node->p_name != nullptr ? node->p_name : "", stderr);
    if (node->arg_text != nullptr)
        fprintf(stderr, " %s", node->arg_text);
}

bool is_name_test(PredFunc func) {
    return func == pred_name || func == pred_path || func == pred_iname || func == pred_ipath;
}

// An operator's own cost is COST_NOTHING whatever its operands cost, so destination must not take
// it for a cheap test.
bool is_operator(PredFunc func) {
    return func == pred_and || func == pred_negate || func == pred_comma || func == pred_or;
}

// The lists one chain is sorted into: names, regular expressions, one per class.
constexpr int kCostLists = COST_UNKNOWN + 1;

// The lists hold chain nodes, not bare operands, linked through pred_left like the chain they came
// from, so a whole list can be put back by changing two links.
struct ChainLists {
    PredList name_list;
    PredList regex_list;
    PredList cost_lists[kCostLists];
};

// Takes the chain node in *slot out of the chain, to the front of `list`.
void move_to_list(Predicate **slot, PredList *list) {
    // Afterwards *slot holds the next node down, so the caller goes on with the same slot. The
    // walk goes from the last evaluated to the first, and adding at the front leaves the earliest
    // evaluated node at the head.
    Predicate *node = *slot;
    *slot = node->pred_left;
    node->pred_left = list->head;
    list->head = node;
    if (list->tail == nullptr)
        list->tail = node;
}

// Splices every list in at `slot`, the names first evaluated, and empties them.
void flush_lists(ChainLists *lists, Predicate **slot) {
    // Each call puts its list above the one before, and what is higher is evaluated later: names,
    // then regular expressions, then the classes from the cheapest to COST_UNKNOWN.
    sort_pred_list(&lists->name_list, slot);
    sort_pred_list(&lists->regex_list, slot);
    for (PredList &list : lists->cost_lists)
        sort_pred_list(&list, slot);
    *lists = ChainLists{};
}

// Where a side-effect-free primary of an and/or chain goes; null: it stays.
PredList *destination(ChainLists *lists, const Predicate *operand) {
    // The level decides how much may move: at 0 name tests and regular expressions, from 1 also
    // primaries that cost nothing, at 2 also type tests that need no status, above 2 the remaining
    // classes too.
    const int level = options.optimisation_level;
    if (is_name_test(operand->pred_func) ||
        (level != 0 && !is_operator(operand->pred_func) && operand->p_cost == COST_NOTHING)) {
        if (opt_debugging()) {
            fprintf(stderr, "-O%d: promoting cheap predicate ", level);
            write_node_words(operand);
            fputs(" into name_list\n", stderr);
        }
        return &lists->name_list;
    }
    // From level 1 a regular expression of COST_NOTHING has already gone to the names, so this
    // list is for level 0 and for one with a higher cost.
    if (operand->pred_func == pred_regex)
        return &lists->regex_list;
    if (level < 2)
        return nullptr;
    if (level == 2 && !(operand->p_cost == COST_TYPE && !operand->need_stat))
        return nullptr;
    if (opt_debugging()) {
        fprintf(stderr, "-O%d: categorising predicate ", level);
        write_node_words(operand);
        fprintf(stderr, " by cost (%s)\n", cost_name(operand->p_cost));
    }
    const int cost = operand->p_cost;
    // The cost is used as an index, so a value outside the classes shares the list of
    // COST_UNKNOWN.
    return &lists->cost_lists[cost >= 0 && cost < kCostLists ? cost : COST_UNKNOWN];
}

// The first node down the left spine that has no left child, with the
// precedence of its parent (AND_PREC for the root itself).
void normalise(Predicate **root) {
    Predicate **slot = root;
    Precedence parent_prec = AND_PREC;
    while ((*slot)->pred_left != nullptr) {
        parent_prec = (*slot)->p_prec;
        slot = &(*slot)->pred_left;
    }
    // The deepest node may be a bare operand, which has to hang on an operator to be moved like
    // the others. For "-size 1 -name x" the tree is an -a with -size on its left; -size gets an -a
    // of its own and the chain has two nodes. A lone primary becomes the right operand of a new
    // root.
    if ((*slot)->p_type != BI_OP)
        set_new_parent(slot, parent_prec);
}

void check_left_children(const Predicate *tree) {
    WalkStack<const Predicate *> stack;
    stack.push(tree);
    while (!stack.empty()) {
        const Predicate *node = stack.pop();
        if (node->pred_left != nullptr) {
            if (node->pred_left->p_type != BI_OP)
                internal_error("every left child in the optimised tree is a binary operator");
            stack.push(node->pred_left);
        }
        if (node->pred_right != nullptr)
            stack.push(node->pred_right);
    }
}

// The root is an operator, and so is every node that is a left child.
void check_shape(const Predicate *root) {
    if (root->p_type != BI_OP)
        internal_error("the optimised tree's root is a binary operator");
    check_left_children(root);
}

} // namespace

namespace {

// The walk down one chain. An operand that is itself an expression ('!' or a
// chain of another operator) has its own walk, done before this one goes on: the
// walks in progress are kept on a stack, not by recursion.
struct ChainWalk {
    Precedence chain_prec;
    ChainLists lists;
    bool has_side_effects;
    Predicate **slot; // where the next chain node is
    Predicate *chain; // the chain node whose operand has a walk of its own
    Predicate *operand;
};

// Normalises the tree in *root and starts the walk of its chain; false when
// there is no tree.
bool begin_chain(Predicate **root, ChainWalk *walk) {
    if (root == nullptr || *root == nullptr)
        return false;
    normalise(root);
    if (tree_debugging()) {
        fputs("Normalized Eval Tree:\n", stderr);
        dump_tree(stderr, *root, 0);
    }
    *walk = ChainWalk{(*root)->p_prec, {}, false, root, nullptr, nullptr};
    return true;
}

// What becomes of the chain node at walk->slot once its operand is known: it
// stays (after flushing the lists when the operand has side effects) or moves to
// the list `to`.
void settle_chain_node(ChainWalk *walk, Predicate *chain, bool flush, PredList *to) {
    if (flush) {
        flush_lists(&walk->lists, walk->slot);
        walk->has_side_effects = true;
        walk->slot = &chain->pred_left;
    } else if (to != nullptr) {
        move_to_list(walk->slot, to);
    } else {
        walk->slot = &chain->pred_left;
    }
}

// Goes down the chain until an operand needs a walk of its own (its slot is
// returned) or the chain ends (null).
Predicate **walk_chain(ChainWalk *walk) {
    while (*walk->slot != nullptr) {
        Predicate *chain = *walk->slot;
        if (chain->p_prec != walk->chain_prec)
            chain = set_new_parent(walk->slot, walk->chain_prec);
        Predicate *operand = chain->pred_right;
        PredList *to = nullptr;
        switch (operand->p_type) {
        case UNI_OP:
        case BI_OP:
            walk->chain = chain;
            walk->operand = operand;
            return operand->p_type == UNI_OP ? &operand->pred_right : &chain->pred_right;
        case PRIMARY:
        case NO_TYPE:
            if (!operand->side_effects && walk->chain_prec != COMMA_PREC)
                to = destination(&walk->lists, operand);
            settle_chain_node(walk, chain, operand->side_effects, to);
            break;
        default:
            error(1, 0, "oops -- invalid expression type!");
        }
    }
    return nullptr;
}

// The operand of walk->chain has side effects or not, as its own walk found.
void operand_walked(ChainWalk *walk, bool side_effects) {
    walk->operand->side_effects = side_effects;
    settle_chain_node(walk, walk->chain, side_effects, nullptr);
}

} // namespace

bool optimise_expr(Predicate **root) {
    WalkStack<ChainWalk> walks;
    ChainWalk first;
    if (!begin_chain(root, &first))
        return false;
    walks.push(first);
    for (;;) {
        Predicate **nested = walk_chain(&walks.top());
        if (nested != nullptr) {
            ChainWalk inner;
            if (begin_chain(nested, &inner))
                walks.push(inner);
            else
                operand_walked(&walks.top(), false);
            continue;
        }
        // The chain has ended: what is left in the lists is evaluated first.
        ChainWalk done = walks.pop();
        flush_lists(&done.lists, done.slot);
        if (walks.empty())
            return done.has_side_effects;
        operand_walked(&walks.top(), done.has_side_effects);
    }
}

// Rebuilds the list through an insertion for each node, then splices it in at `slot`, where it is
// evaluated after what the slot held before. `list` is left empty, ready to be filled again; an
// empty list changes nothing.
void sort_pred_list(PredList *list, Predicate **slot) {
    if (list->head == nullptr)
        return;
    if (opt_debugging()) {
        fputs("predlist before merge sort:\n", stderr);
        dump_tree(stderr, list->head, 2);
    }
    derive_rates(list->head);

    PredList sorted{};
    Predicate *next = nullptr;
    for (Predicate *q = list->head; q != nullptr; q = next) {
        // Read before the insertion, which overwrites q's link.
        next = q->pred_left;
        const Predicate *q_operand = q->pred_right;
        Predicate *after = nullptr;
        for (Predicate *p = sorted.head; p != nullptr; p = p->pred_left) {
            const Predicate *p_operand = p->pred_right;
            if (p_operand->p_cost > q_operand->p_cost) {
                after = p;
                break;
            }
            if (p_operand->p_cost < q_operand->p_cost)
                continue;
            const float pr = p_operand->est_success_rate, qr = q_operand->est_success_rate;
            if (pr == qr || (p->p_prec == OR_PREC ? qr > pr : qr < pr)) {
                after = p;
                break;
            }
        }
        if (after == nullptr) {
            q->pred_left = sorted.head;
            sorted.head = q;
            // The tail is set with the first node and moves only when a node is inserted behind
            // it; the splice below needs the true end, whose link is still null.
            if (sorted.tail == nullptr)
                sorted.tail = q;
        } else {
            q->pred_left = after->pred_left;
            after->pred_left = q;
            if (sorted.tail == after)
                sorted.tail = q;
        }
    }

    if (opt_debugging()) {
        fputs("predlist after merge sort:\n", stderr);
        dump_tree(stderr, sorted.head, 2);
    }
    // The nodes now have other nodes below them than at the first call. This runs before the
    // splice, so it meets only this list's nodes.
    derive_rates(sorted.head);
    sorted.tail->pred_left = *slot;
    *slot = sorted.head;
    *list = PredList{};
}

namespace {

// What try_arm_swap asks of an operand: its worst cost and whether it has side
// effects. A swap moves whole operands and never changes what one holds, so
// during a pass each operand's answer is worked out once and kept here, by
// node; asking again at every level of a deeply nested expression would cost
// the size of the expression times its depth.
struct OperandSummary {
    const Predicate *operand; // null: a free slot
    CostClass worst_cost;
    bool side_effects;
};

struct SummaryTable {
    // An open-addressing table kept at most half full, so that a search always meets a free slot
    // and ends.
    OperandSummary *slots = nullptr;
    size_t capacity = 0; // a power of two, or 0
    size_t used = 0;
    bool active = false; // during an arm-swap pass
};

// Empty between passes. The keys are node addresses, which mean nothing once a tree has been
// changed or freed.
SummaryTable summaries;

// The capacity must be a power of two, since the mask keeps only the low bits. Node addresses are
// aligned and their low bits hardly differ, so the key is mixed and its upper half used.
size_t home_slot(const Predicate *operand, size_t capacity) {
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(operand));
    key ^= key >> 29;
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key >> 32) & (capacity - 1);
}

// Searches from the home slot onwards, around the end if need be, and returns the operand's slot
// or the free one where it belongs. The capacity must not be 0.
OperandSummary *slot_for(OperandSummary *slots, size_t capacity, const Predicate *operand) {
    size_t k = home_slot(operand, capacity);
    while (slots[k].operand != nullptr && slots[k].operand != operand)
        k = (k + 1) & (capacity - 1);
    return &slots[k];
}

void keep_summary(const OperandSummary &summary) {
    // Grows before the table would be more than half full: 1024 slots take 512 operands, and the
    // next one doubles them. The entries are placed anew because their home slots depend on the
    // capacity.
    if (2 * (summaries.used + 1) > summaries.capacity) {
        const size_t capacity = summaries.capacity == 0 ? 1024 : 2 * summaries.capacity;
        OperandSummary *slots = static_cast<OperandSummary *>(xcalloc(capacity, sizeof *slots));
        for (size_t k = 0; k < summaries.capacity; ++k)
            if (summaries.slots[k].operand != nullptr)
                *slot_for(slots, capacity, summaries.slots[k].operand) = summaries.slots[k];
        free(summaries.slots);
        summaries.slots = slots;
        summaries.capacity = capacity;
    }
    OperandSummary *slot = slot_for(summaries.slots, summaries.capacity, summary.operand);
    if (slot->operand == nullptr)
        ++summaries.used;
    *slot = summary;
}

const OperandSummary *kept_summary(const Predicate *operand) {
    if (summaries.capacity == 0)
        return nullptr;
    const OperandSummary *kept = slot_for(summaries.slots, summaries.capacity, operand);
    return kept->operand == operand ? kept : nullptr;
}

// The summary of `operand` from its spine and the kept summaries of the right
// operands along it; false (nothing kept) when one of those has none yet.
bool summarise_from_kept(const Predicate *operand) {
    OperandSummary summary = {operand, COST_NOTHING, false};
    for (const Predicate *node = operand; node != nullptr; node = node->pred_left) {
        OperandSummary right = {nullptr, COST_NOTHING, false};
        if (node->pred_right != nullptr) {
            const OperandSummary *kept = kept_summary(node->pred_right);
            if (kept == nullptr)
                return false;
            right = *kept;
        }
        if (node->p_cost > summary.worst_cost)
            summary.worst_cost = node->p_cost;
        if (right.worst_cost > summary.worst_cost)
            summary.worst_cost = right.worst_cost;
        summary.side_effects = summary.side_effects || node->side_effects || right.side_effects;
    }
    keep_summary(summary);
    return true;
}

// The same answers as subtree_worst_cost and subtree_side_effects. The right
// operands along an operand's spine are summarised first, each once, with a
// stack of the operands waiting for theirs.
OperandSummary summarise(const Predicate *operand) {
    if (!summaries.active)
        return {operand, subtree_worst_cost(operand), subtree_side_effects(operand)};
    if (operand == nullptr)
        return {operand, COST_NOTHING, false};
    WalkStack<const Predicate *> waiting;
    if (kept_summary(operand) == nullptr)
        waiting.push(operand);
    while (!waiting.empty()) {
        const Predicate *next = waiting.top();
        if (summarise_from_kept(next)) {
            waiting.pop();
            continue;
        }
        for (const Predicate *node = next; node != nullptr; node = node->pred_left)
            if (node->pred_right != nullptr && kept_summary(node->pred_right) == nullptr)
                waiting.push(node->pred_right);
    }
    return *kept_summary(operand);
}

bool decline_swap(const Predicate *p, const char *reason) {
    if (opt_debugging()) {
        fprintf(stderr, "Not an arm swap candidate (%s):\n", reason);
        dump_tree(stderr, p, 0);
    }
    return false;
}

// Down the left spine first, then the right operands from the deepest up, each
// with all it holds before the next, as a recursion on (node, left, right) would:
// swaps do not change the spine.
void swap_pass(Predicate *tree) {
    WalkStack<Predicate *> pending;
    pending.push(tree);
    while (!pending.empty()) {
        Predicate *next = pending.pop();
        for (Predicate *node = next; node != nullptr; node = node->pred_left) {
            while (try_arm_swap(node)) {
            }
        }
        // Pushed from the top of the spine down, so that the deepest comes off first.
        for (Predicate *node = next; node != nullptr; node = node->pred_left)
            if (node->pred_right != nullptr)
                pending.push(node->pred_right);
    }
}

} // namespace

bool try_arm_swap(Predicate *p) {
    if (p->p_type != BI_OP)
        return decline_swap(p, "Not a binary operation");
    if (p->pred_left == nullptr || p->pred_right == nullptr)
        return decline_swap(p, "Doesn't have two arms");
    if (p->pred_left->pred_right == nullptr)
        return decline_swap(p, "Left arm has no child on RHS");
    // The two operands evaluated one after the other: the one held by the chain node below, then
    // p's own. They may change places only if both nodes carry the same operator, which
    // optimise_expr sees to by giving a node of another precedence a parent of the chain's own.
    Predicate *left = p->pred_left->pred_right;
    Predicate *right = p->pred_right;
    const OperandSummary left_summary = summarise(left);
    if (left_summary.side_effects)
        return decline_swap(p, "Left subtree has side-effects");
    const OperandSummary right_summary = summarise(right);
    if (right_summary.side_effects)
        return decline_swap(p, "Right subtree has side-effects");
    const CostClass left_cost = left_summary.worst_cost;
    const CostClass right_cost = right_summary.worst_cost;
    // With COST_TYPE on the left and COST_STAT_INFO on the right nothing moves; the other way
    // round, an -a or -o goes on to the swap.
    if (left_cost < right_cost)
        return decline_swap(p, "efficient as-is");
    // The value of a comma is its right operand's: its operands never change places.
    if (p->pred_func != pred_and && p->pred_func != pred_or)
        return decline_swap(p, "Not AND or OR");
    if (left_cost == right_cost) {
        const float l = left->est_success_rate, r = right->est_success_rate;
        if (opt_debugging())
            fprintf(stderr, "Success rates: l=%f, r=%f\n", static_cast<double>(l),
                    static_cast<double>(r));
        if (p->pred_func == pred_or) {
            if (!(l > r))
                return decline_swap(p, "Operation is OR and right success rate >= left");
        } else if (!(r > l)) {
            return decline_swap(p, "Operation is AND and right success rate <= left");
        }
    }
    if (opt_debugging()) {
        fputs("Performing arm swap on:\n", stderr);
        dump_tree(stderr, p, 0);
    }
    // Only the operands move; the operator nodes and their left links stay as they are.
    p->pred_left->pred_right = right;
    p->pred_right = left;
    return true;
}

void arm_swap_pass(Predicate *tree) {
    // Only the call that started the table frees it, so a call made during a pass would not take
    // it away from the outer one.
    const bool outermost = !summaries.active;
    summaries.active = true;
    swap_pass(tree);
    if (outermost) {
        free(summaries.slots);
        summaries = SummaryTable{};
    }
}

// *root must not be null, as the shape checks read it. The costs come first because the later
// steps compare them; operators added afterwards bring their own. The shape is checked after each
// step that moves nodes, so an error shows which one broke it.
void optimise_tree(Predicate **root) {
    assign_costs(*root);
    optimise_expr(root);
    check_shape(*root);
    arm_swap_pass(*root);
    check_shape(*root);
    if (tree_debugging()) {
        fputs("Optimized Eval Tree:\n", stderr);
        dump_tree(stderr, *root, 0);
        fputs("Optimized command line:\n", stderr);
        dump_command_line(stderr, *root);
        fputc('\n', stderr);
    }
}
