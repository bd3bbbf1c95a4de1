// Success rates of operator nodes, derived from their operands.
#include "expr/rates.h"

#include "expr/operators.h"
#include "expr/predicate.h"

static float clamp_rate(float rate) {
    if (rate < 0.0f)
        return 0.0f;
    if (rate > 1.0f)
        return 1.0f;
    return rate;
}

float derive_rates(Predicate *tree) {
    if (tree == nullptr)
        return 1.0f; // a missing operand counts as always true
    const float right = derive_rates(tree->pred_right);
    const float left = derive_rates(tree->pred_left);
    switch (tree->p_type) {
    case PRIMARY:
    case NO_TYPE:
        break;
    case UNI_OP:
        tree->est_success_rate = 1.0f - right;
        break;
    case BI_OP:
        if (tree->pred_func == pred_and)
            tree->est_success_rate = clamp_rate(right * left);
        else if (tree->pred_func == pred_or)
            tree->est_success_rate = clamp_rate(right + left);
        else
            tree->est_success_rate = 1.0f;
        break;
    case OPEN_PAREN:
    case CLOSE_PAREN:
        tree->est_success_rate = 1.0f;
        break;
    }
    return tree->est_success_rate;
}
