// Evaluating the expression on the entry being visited: a node's predicate, after
// the status it needs, and the operators, whose chains and deep nesting are taken
// apart without deep recursion.
#pragma once

struct Predicate;
struct Visit;

// Evaluates `node` for the visited entry: obtains the status first when the node
// needs it.
bool evaluate_predicate(Visit *visit, Predicate *node);

bool pred_and(Visit *visit, Predicate *pred_ptr);
bool pred_or(Visit *visit, Predicate *pred_ptr);
bool pred_comma(Visit *visit, Predicate *pred_ptr);
bool pred_negate(Visit *visit, Predicate *pred_ptr);
