#include "expr/operators.h"

#include "expr/predicate.h"
#include "expr/traits.h"
#include "expr/tree.h"
#include "text/xalloc.h"
#include "walk/visit.h"

// clang-format off
static const PrimaryTraits rows[] = {
    // routine       side   no print stat   type   rate  cost
    {pred_and,       false, false,    false, false, 1.0f, COST_NOTHING},
    {pred_or,        false, false,    false, false, 1.0f, COST_NOTHING},
    {pred_comma,     false, false,    false, false, 1.0f, COST_NOTHING},
    {pred_negate,    false, false,    false, false, 1.0f, COST_NOTHING},
    {pred_openparen, false, false,    false, false, 1.0f, COST_NOTHING},
    {pred_closeparen,false, false,    false, false, 1.0f, COST_NOTHING},
};
// clang-format on

const FamilyTraits operator_traits = {rows, sizeof rows / sizeof rows[0]};

static Predicate *make_operator(Predicate *node, PredFunc func, const char *name,
                                PredicateType type, Precedence prec) {
    node->pred_func = func;
    node->p_name = name;
    node->p_type = type;
    node->p_prec = prec;
    node->need_stat = false;
    node->need_type = false;
    return node;
}

bool parse_negate(const ParserTableEntry *entry, char **, int *) {
    make_operator(new_pred_implicit_and(entry), pred_negate, "!", UNI_OP, NEGATE_PREC);
    return true;
}

bool parse_openparen(const ParserTableEntry *entry, char **, int *) {
    make_operator(new_pred_implicit_and(entry), pred_openparen, "(", OPEN_PAREN, NO_PREC);
    return true;
}

bool parse_closeparen(const ParserTableEntry *entry, char **, int *) {
    make_operator(new_pred(entry), pred_closeparen, ")", CLOSE_PAREN, NO_PREC);
    return true;
}

bool parse_and(const ParserTableEntry *entry, char **, int *) {
    new_and_node(entry);
    return true;
}

bool parse_or(const ParserTableEntry *entry, char **, int *) {
    make_operator(new_pred(entry), pred_or, "-o", BI_OP, OR_PREC);
    return true;
}

bool parse_comma(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = make_operator(new_pred(entry), pred_comma, ",", BI_OP, COMMA_PREC);
    node->est_success_rate = 1.0f;
    return true;
}

// A chain of one binary operator is left-deep ((a -a b) -a c) and can be as long
// as the command line, so it is evaluated in a loop, not by recursion along the
// chain: the chain nodes below the one being evaluated are stacked, then
// evaluated from the deepest up. Each node's counters change as if it had been
// evaluated on its own. The stack is shared by nested chains, each using the part
// above the one that encloses it.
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
static bool combine(ChainOp op, bool left, const char *pathname, struct stat *stat_buf,
                    Predicate *node) {
    switch (op) {
    case ChainOp::And:
        return left && evaluate_predicate(pathname, stat_buf, node->pred_right);
    case ChainOp::Or:
        return left || evaluate_predicate(pathname, stat_buf, node->pred_right);
    case ChainOp::Comma:
        break;
    }
    return evaluate_predicate(pathname, stat_buf, node->pred_right);
}

static bool evaluate_chain(ChainOp op, const char *pathname, struct stat *stat_buf,
                           Predicate *top) {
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
        value = evaluate_predicate(pathname, stat_buf, bottom->pred_left);
    while (chain_depth > base) {
        Predicate *node = chain_stack[--chain_depth];
        value = combine(op, value, pathname, stat_buf, node);
        if (value)
            node->successes++;
    }
    return combine(op, value, pathname, stat_buf, top);
}

bool pred_and(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::And, pathname, stat_buf, pred_ptr);
}

bool pred_or(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::Or, pathname, stat_buf, pred_ptr);
}

bool pred_comma(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    return evaluate_chain(ChainOp::Comma, pathname, stat_buf, pred_ptr);
}

bool pred_negate(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    return !evaluate_predicate(pathname, stat_buf, pred_ptr->pred_right);
}

bool pred_openparen(const char *, struct stat *, Predicate *) {
    return true;
}

bool pred_closeparen(const char *, struct stat *, Predicate *) {
    return true;
}
