/*
 * Turns each operator word into a node at the end of the predicate list, filling in its routine,
 * label, type and precedence. The parsers leave argv and the index alone, so they take no word
 * beyond the operator, and they link no operands: the tree is built later from the types and
 * precedences set here. The table describes the same routines for the consistency checks and
 * costs.
 */
#include "expr/operators.h"

#include <cstdint>

#include "expr/evaluate.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"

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

// The node must come fresh from new_pred, which sets both needs to true. They are cleared because
// an operator doesn't look at the file itself; its operands carry their own needs.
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
    make_operator(new_pred(entry), pred_negate, "!", UNI_OP, NEGATE_PREC);
    return true;
}

bool parse_openparen(const ParserTableEntry *entry, char **, int *) {
    make_operator(new_pred(entry), pred_openparen, "(", OPEN_PAREN, NO_PREC);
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

// Parentheses leave no node in the tree, but in the list they must still have a routine to satisfy
// check_pred_list.
bool pred_openparen(Visit *, Predicate *) {
    return true;
}

bool pred_closeparen(Visit *, Predicate *) {
    return true;
}
