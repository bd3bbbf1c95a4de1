/*
 * Defines the list and tree pointers and gives the expression functions fixed results. No body
 * reads its arguments or touches the pointers, so calls here neither build nor change a tree.
 */
#include "expr/tree.h"

// Static storage makes these three start out null: an empty list and no tree.
Predicate *pred_list;
Predicate *pred_list_last;
Predicate *eval_tree;

// Skeleton: replaced by the expression driver.
Predicate *build_expression(int, char **, int) {
    return nullptr;
}
Predicate *new_pred(const ParserTableEntry *) {
    return nullptr;
}
Predicate *new_pred_implicit_and(const ParserTableEntry *) {
    return nullptr;
}
Predicate *insert_primary(const ParserTableEntry *) {
    return nullptr;
}
Predicate *insert_primary_with(const ParserTableEntry *, PredFunc) {
    return nullptr;
}
void check_pred_list(const Predicate *) {}
bool starts_expression(const char *, bool) {
    return false;
}
// 1.0 is the rate of an expression that always succeeds.
float derive_rates(Predicate *) {
    return 1.0f;
}
void dump_tree(FILE *, const Predicate *, int) {}
void dump_command_line(FILE *, const Predicate *) {}
void show_success_rates(const Predicate *) {}
// The operators answer false and the parentheses below true, without evaluating any operand.
bool pred_and(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_or(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_comma(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_negate(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_openparen(const char *, struct stat *, Predicate *) {
    return true;
}
bool pred_closeparen(const char *, struct stat *, Predicate *) {
    return true;
}
