// Success rates of operator nodes, derived from their operands.
#include "expr/rates.h"

#include "expr/evaluate.h"
#include "expr/operators.h"
#include "node/nodes.h"
#include "node/predicate.h"

float clamp_rate(float rate) {
    if (rate < 0.0f)
        return 0.0f;
    if (rate > 1.0f)
        return 1.0f;
    return rate;
}

// The rate of `node` given the rates of its operands.
static float combined_rate(Predicate *node, float left, float right) {
    switch (node->p_type) {
    case PRIMARY:
    case NO_TYPE:
        return node->est_success_rate;
    case UNI_OP:
        return 1.0f - right;
    case BI_OP:
        if (node->pred_func == pred_and)
            return clamp_rate(right * left);
        if (node->pred_func == pred_or)
            return clamp_rate(right + left);
        return 1.0f;
    case OPEN_PAREN:
    case CLOSE_PAREN:
        return 1.0f;
    }
    return node->est_success_rate;
}

static float rate_of(const Predicate *operand) {
    return operand == nullptr ? 1.0f : operand->est_success_rate; // a missing one: always true
}

// After both operands, which have their rates already.
static void derive_node_rate(Predicate *node) {
    node->est_success_rate =
        combined_rate(node, rate_of(node->pred_left), rate_of(node->pred_right));
}

float derive_rates(Predicate *tree) {
    for_each_node_post_order(tree, derive_node_rate);
    return rate_of(tree);
}
