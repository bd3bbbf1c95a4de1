#include "expr/tree.h"

Predicate *pred_list;
Predicate *pred_list_last;
Predicate *eval_tree;

// Skeleton: replaced by the expression driver.
Predicate *build_expression(int, char **, int) { return nullptr; }
