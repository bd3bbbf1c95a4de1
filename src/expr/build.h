// The expression driver: command-line words to predicate list to tree.
#pragma once

#include "node/predicate.h"

// The tree built is eval_tree (node/nodes.h).

// Builds the expression from argv[first...] and optimises it; ends the run on a
// bad expression.
Predicate *build_expression(int argc, char **argv, int first);
// The same without the optimiser: the tree as the words give it.
Predicate *build_unoptimised_tree(int argc, char **argv, int first);

// True when `word` begins the expression (see the run sequence for `leading`).
bool starts_expression(const char *word, bool leading);

// Parses the list from *cursor into a tree, for operators binding tighter than
// `prev_prec`; `prev_node` is the enclosing operator or parenthesis, or null.
// Leaves *cursor at the first node not used.
Predicate *parse_expr(Predicate **cursor, Precedence prev_prec, const Predicate *prev_node);
