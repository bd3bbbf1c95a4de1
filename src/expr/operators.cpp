#include "expr/operators.h"

#include "expr/predicate.h"
#include "expr/traits.h"
#include "expr/tree.h"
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

bool pred_and(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    if (pred_ptr->pred_left == nullptr ||
        evaluate_predicate(pathname, stat_buf, pred_ptr->pred_left))
        return evaluate_predicate(pathname, stat_buf, pred_ptr->pred_right);
    return false;
}

bool pred_or(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    if (pred_ptr->pred_left == nullptr ||
        !evaluate_predicate(pathname, stat_buf, pred_ptr->pred_left))
        return evaluate_predicate(pathname, stat_buf, pred_ptr->pred_right);
    return true;
}

bool pred_comma(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    if (pred_ptr->pred_left != nullptr)
        evaluate_predicate(pathname, stat_buf, pred_ptr->pred_left);
    return evaluate_predicate(pathname, stat_buf, pred_ptr->pred_right);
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
