/*
 * Gives the nodes of an expression tree a cost class and answers questions about whole subtrees.
 * The first lookup gathers the routine and cost pairs of the trait families into one table sorted
 * by routine address, which later lookups search by halving. Assigning costs stores a class in
 * each node, and the worst-cost walk reads only those stored classes, so costs must be assigned
 * before it is asked. The table is built without a lock, so first lookups must not run
 * concurrently.
 */
#include "expr/costs.h"

#include <cstdint>
#include <cstdlib>
#include <error.h>

#include "actions/exec.h"
#include "expr/traits.h"
#include "node/nodes.h"
#include "text/xalloc.h"

const char *cost_name(CostClass cost) {
    // Indexed by the numeric value of the class, so the order here must match the enumerators.
    static const char *const names[] = {
        "Nothing",     "Type",         "StatInfo",      "LinkName",        "AccessInfo",
        "SyncDiskHit", "EventualExec", "ImmediateExec", "UserInteraction", "Unknown",
    };
    if (cost < 0 || static_cast<size_t>(cost) >= sizeof names / sizeof names[0])
        return "unknown";
    return names[cost];
}

namespace {

struct CostEntry {
    PredFunc func;
    CostClass cost;
};

CostEntry *cost_table = nullptr;
size_t cost_count = 0;

// Integers are compared because the language gives no dependable `<` for pointers to unrelated
// functions.
uintptr_t identity(PredFunc func) {
    return reinterpret_cast<uintptr_t>(func);
}

int compare_entries(const void *a, const void *b) {
    const uintptr_t x = identity(static_cast<const CostEntry *>(a)->func);
    const uintptr_t y = identity(static_cast<const CostEntry *>(b)->func);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Counts the rows first so that one allocation holds them all. Runs once: a non-null cost_table
// marks it as done.
void build_cost_table() {
    size_t family_count = 0;
    const FamilyTraits *const *families = traits_families(&family_count);
    size_t total = 0;
    for (size_t f = 0; f < family_count; ++f)
        total += families[f]->count;
    cost_table = static_cast<CostEntry *>(xreallocarray(nullptr, total, sizeof *cost_table));
    for (size_t f = 0; f < family_count; ++f)
        for (size_t k = 0; k < families[f]->count; ++k)
            cost_table[cost_count++] = {families[f]->rows[k].pred_func, families[f]->rows[k].cost};
    qsort(cost_table, cost_count, sizeof *cost_table, compare_entries);
    // Equal neighbours pass. qsort leaves their order unspecified, so rows that share a routine
    // need the same cost.
    for (size_t k = 1; k < cost_count; ++k)
        if (identity(cost_table[k].func) < identity(cost_table[k - 1].func))
            error(1, 0, "Failed to sort the costlookup array (indirect).");
}

CostClass larger(CostClass a, CostClass b) {
    return a > b ? a : b;
}

} // namespace

// Leaves *cost untouched when it returns false.
bool costlookup(PredFunc func, CostClass *cost) {
    if (cost_table == nullptr)
        build_cost_table();
    // Finds the first entry not below `func`. With addresses 10, 20, 30 and 25 wanted, low goes 0,
    // 2 and stops at 2; the entry there is 30, so the lookup fails.
    size_t low = 0, high = cost_count;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (identity(cost_table[mid].func) < identity(func))
            low = mid + 1;
        else
            high = mid;
    }
    if (low == cost_count || cost_table[low].func != func)
        return false;
    *cost = cost_table[low].cost;
    return true;
}

// Relies on the classes being numbered from cheap to expensive. Outside the command and unknown
// cases the old p_cost takes part, so assigning again can raise a node's class but not lower it.
CostClass pred_cost(const Predicate *node) {
    const CostClass data_cost = node->need_stat   ? COST_STAT_INFO
                                : node->need_type ? COST_TYPE
                                                  : COST_NOTHING;
    // A command costs what its form says (a batch runs later), whatever it needs.
    if (node->pred_func == pred_exec || node->pred_func == pred_execdir)
        return node->args.exec->batched ? COST_EVENTUAL_EXEC : COST_IMMEDIATE_EXEC;
    CostClass cost;
    if (!costlookup(node->pred_func, &cost)) {
        error(0, 0, "warning: no cost entry for predicate %s",
              node->p_name != nullptr ? node->p_name : "");
        return COST_UNKNOWN;
    }
    // A parse routine may have set a higher class for its arguments (a format).
    return larger(larger(cost, node->p_cost), data_cost);
}

// The walks below keep a stack of their own: an expression may be nested as
// deeply as the parser allows, and a chain of one operator is as long as the
// command line.

static void assign_cost(Predicate *node) {
    node->p_cost = pred_cost(node);
}

// Right operands before left ones and both before their node, so that warnings
// come in that order.
void assign_costs(Predicate *tree) {
    for_each_node_post_order(tree, assign_cost);
}

// A null tree costs COST_NOTHING. The order of the visits does not affect the maximum.
CostClass subtree_worst_cost(const Predicate *tree) {
    CostClass worst = COST_NOTHING;
    WalkStack<const Predicate *> stack;
    if (tree != nullptr)
        stack.push(tree);
    while (!stack.empty()) {
        const Predicate *node = stack.pop();
        worst = larger(worst, node->p_cost);
        if (node->pred_left != nullptr)
            stack.push(node->pred_left);
        if (node->pred_right != nullptr)
            stack.push(node->pred_right);
    }
    return worst;
}

// Stops at the first node with a side effect; a null tree has none.
bool subtree_side_effects(const Predicate *tree) {
    WalkStack<const Predicate *> stack;
    if (tree != nullptr)
        stack.push(tree);
    while (!stack.empty()) {
        const Predicate *node = stack.pop();
        if (node->side_effects)
            return true;
        if (node->pred_left != nullptr)
            stack.push(node->pred_left);
        if (node->pred_right != nullptr)
            stack.push(node->pred_right);
    }
    return false;
}
