#include "expr/evaluate.h"

#include <cstdint>
#include <cstdlib>

#include "node/nodes.h"
#include "node/predicate.h"
#include "text/xalloc.h"
#include "walk/visit.h"

bool evaluate_predicate(Visit *visit, Predicate *node) {
    node->evaluations++;
    if (((node->need_stat && !visit->have_stat) || (node->need_type && !visit->have_type)) &&
        obtain_status(visit) != 0)
        return false;
    if (!node->pred_func(visit, node))
        return false;
    node->successes++;
    return true;
}

// A chain of one binary operator is left-deep ((a -a b) -a c) and can be as long
// as the command line, so it is evaluated in a loop, not by recursion along the
// chain: the chain nodes below the one being evaluated are stacked, then
// evaluated from the deepest up. Each node's counters change as if it had been
// evaluated on its own. The stack is shared by nested chains, each using the part
// above the one that encloses it.
//
// An operand that is itself an operator is evaluated by recursion (through
// evaluate_predicate and the operator's routine), the fastest way, only while
// fewer than kRecursiveOperators operators enclose it; below that the loop of
// evaluate_operator takes the rest apart without recursion.
constexpr int kRecursiveOperators = 16;
static int enclosing_operators = 0;

static bool evaluate_operator(Visit *visit, Predicate *top);
static Predicate **chain_stack = nullptr;
static size_t chain_capacity = 0;
static size_t chain_depth = 0;

static void push_chain_node(Predicate *node) {
    if (chain_depth == chain_capacity) {
        chain_capacity = chain_capacity == 0 ? 64 : 2 * chain_capacity;
        chain_stack = static_cast<Predicate **>(
            xreallocarray(chain_stack, chain_capacity, sizeof *chain_stack));
    }
    chain_stack[chain_depth++] = node;
}

// A node below `top` that continues its chain: the same routine, needing nothing
// evaluate_predicate would have to obtain first.
static bool continues_chain(const Predicate *node, const Predicate *top) {
    return node != nullptr && node->pred_func == top->pred_func && !node->need_stat &&
           !node->need_type;
}

enum class ChainOp { And, Or, Comma };

// The value of `node` given the value of its left operand.
static bool combine(ChainOp op, bool left, Visit *visit, Predicate *node) {
    switch (op) {
    case ChainOp::And:
        return left && evaluate_predicate(visit, node->pred_right);
    case ChainOp::Or:
        return left || evaluate_predicate(visit, node->pred_right);
    case ChainOp::Comma:
        break;
    }
    return evaluate_predicate(visit, node->pred_right);
}

static bool evaluate_chain(ChainOp op, Visit *visit, Predicate *top) {
    if (enclosing_operators >= kRecursiveOperators)
        return evaluate_operator(visit, top);
    ++enclosing_operators;
    const size_t base = chain_depth;
    Predicate *bottom = top;
    while (continues_chain(bottom->pred_left, top)) {
        bottom = bottom->pred_left;
        bottom->evaluations++;
        push_chain_node(bottom);
    }
    // A missing left operand leaves the right one to decide.
    bool value = op != ChainOp::Or;
    if (bottom->pred_left != nullptr)
        value = evaluate_predicate(visit, bottom->pred_left);
    while (chain_depth > base) {
        Predicate *node = chain_stack[--chain_depth];
        value = combine(op, value, visit, node);
        if (value)
            node->successes++;
    }
    value = combine(op, value, visit, top);
    --enclosing_operators;
    return value;
}

// Deeper down, the operators are evaluated by one loop with a stack of its own:
// an operand that is itself an operator is taken apart in the same loop, so an
// expression nested as deeply as the parser allows needs no more of the
// program's stack than a shallow one. Chains are stacked and combined from the
// deepest node up, as above, and each node's counters change as evaluate_predicate
// would change them.
enum class Step : unsigned char {
    Combine, // the value is the node's left operand's: combine it with the right
    Negate,  // the value is the node's operand's: the node's is the opposite
    Count,   // the value is the node's
};

// A step is written and read back whole: two words, the second filled (a
// narrower field would leave padding that a wide read has to wait for).
struct EvalStep {
    Predicate *node;
    uintptr_t what; // the Step, and kCounted
};

// The node's success is counted by the step, not by evaluate_predicate.
constexpr uintptr_t kCounted = 0x100;

// An operator taken apart by the loop: one that evaluate_predicate would obtain
// nothing for first.
static bool taken_apart(const Predicate *node) {
    if (node->p_type != BI_OP && node->p_type != UNI_OP)
        return false;
    const PredFunc func = node->pred_func;
    return (func == pred_and || func == pred_or || func == pred_comma || func == pred_negate) &&
           !node->need_stat && !node->need_type;
}

// The value of the operator `top`, whose own counters evaluate_predicate keeps.
// The stack's first steps are in this frame; a deeper expression moves it to
// the heap for the evaluation.
static bool evaluate_operator(Visit *visit, Predicate *top) {
    constexpr size_t kFirstSteps = 32;
    EvalStep first[kFirstSteps];
    EvalStep *steps = first;
    size_t depth = 0, capacity = kFirstSteps;
    bool value = false;

    auto push = [&](Predicate *node, Step step, bool counted) {
        if (depth == capacity) {
            steps = static_cast<EvalStep *>(grow_walk_stack(steps, first, capacity, sizeof *steps));
            capacity *= 2;
        }
        steps[depth++] = {node, static_cast<uintptr_t>(step) | (counted ? kCounted : 0)};
    };
    auto count = [&](Predicate *node, bool counted) {
        if (counted && value)
            node->successes++;
    };
    // Stacks the steps of the operator `node` (its evaluation counted already) and
    // returns the operand to evaluate first; null when that is a chain's missing
    // left operand, whose value is set.
    auto take_apart = [&](Predicate *node, bool counted) -> Predicate * {
        if (node->pred_func == pred_negate) {
            push(node, Step::Negate, counted);
            return node->pred_right;
        }
        push(node, Step::Combine, counted);
        Predicate *bottom = node;
        while (continues_chain(bottom->pred_left, node)) {
            bottom = bottom->pred_left;
            bottom->evaluations++;
            push(bottom, Step::Combine, true);
        }
        // A missing left operand leaves the right one to decide.
        if (bottom->pred_left == nullptr)
            value = node->pred_func != pred_or;
        return bottom->pred_left;
    };
    // Evaluates `node` into `value`, or stacks what will, down its first operands.
    auto start = [&](Predicate *node) {
        while (node != nullptr) {
            if (!taken_apart(node)) {
                value = evaluate_predicate(visit, node);
                return;
            }
            node->evaluations++;
            node = take_apart(node, true);
        }
    };

    start(take_apart(top, false));
    while (depth > 0) {
        const EvalStep step = steps[--depth];
        Predicate *node = step.node;
        const bool counted = (step.what & kCounted) != 0;
        switch (static_cast<Step>(step.what & 0xff)) {
        case Step::Combine:
            // The left operand decides an and that is false and an or that is true.
            if (node->pred_func == pred_and ? !value : node->pred_func == pred_or && value) {
                count(node, counted);
                break;
            }
            if (taken_apart(node->pred_right)) {
                push(node, Step::Count, counted);
                start(node->pred_right);
            } else {
                value = evaluate_predicate(visit, node->pred_right);
                count(node, counted);
            }
            break;
        case Step::Negate:
            value = !value;
            count(node, counted);
            break;
        case Step::Count:
            count(node, counted);
            break;
        }
    }
    if (steps != first)
        free(steps);
    return value;
}

bool pred_and(Visit *visit, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::And, visit, pred_ptr);
}

bool pred_or(Visit *visit, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::Or, visit, pred_ptr);
}

bool pred_comma(Visit *visit, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::Comma, visit, pred_ptr);
}

bool pred_negate(Visit *visit, Predicate *pred_ptr) {
    if (enclosing_operators >= kRecursiveOperators)
        return evaluate_operator(visit, pred_ptr);
    ++enclosing_operators;
    const bool value = !evaluate_predicate(visit, pred_ptr->pred_right);
    --enclosing_operators;
    return value;
}
