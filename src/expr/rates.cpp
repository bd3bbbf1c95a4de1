// Success rates of operator nodes, derived from their operands.
#include "expr/rates.h"

#include <cstdlib>

#include "expr/operators.h"
#include "expr/predicate.h"
#include "expr/tree.h"

static float clamp_rate(float rate) {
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

// Along the left spine in a loop (chains can be as long as the command line),
// recursing only into right operands.
float derive_rates(Predicate *tree) {
    if (tree == nullptr)
        return 1.0f; // a missing operand counts as always true
    if (tree->pred_left == nullptr)
        return tree->est_success_rate = combined_rate(tree, 1.0f, derive_rates(tree->pred_right));
    size_t k;
    Predicate **spine = left_spine(tree, &k);
    float left = 1.0f;
    while (k > 0) {
        Predicate *node = spine[--k];
        const float right = derive_rates(node->pred_right);
        node->est_success_rate = combined_rate(node, left, right);
        left = node->est_success_rate;
    }
    free(spine);
    return left;
}
