// Predicate nodes, the expression driver and the tree dumps.
#pragma once

#include <cstdio>

#include "expr/operators.h"
#include "expr/predicate.h"

extern Predicate *pred_list;
extern Predicate *pred_list_last;
extern Predicate *eval_tree;

// Appends a node with every field at its default, made for the row `entry`.
Predicate *new_pred(const ParserTableEntry *entry);
// The same, after an implicit -a when the list so far ends in an operand.
Predicate *new_pred_implicit_and(const ParserTableEntry *entry);
// A PRIMARY node with the row's predicate routine, for the parse routine to fill in.
Predicate *insert_primary(const ParserTableEntry *entry);
// The same with the routine `func` in place of the row's.
Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func);
// Checks the consistency rules on `from` and every node after it in the list.
void check_pred_list(const Predicate *from);

// Builds the expression from argv[first...]; ends the run on a bad expression.
Predicate *build_expression(int argc, char **argv, int first);

// True when `word` begins the expression (see the run sequence for `leading`).
bool starts_expression(const char *word, bool leading);

// Parses the list from *cursor into a tree, for operators binding tighter than
// `prev_prec`; `prev_node` is the enclosing operator or parenthesis, or null.
// Leaves *cursor at the first node not used.
Predicate *parse_expr(Predicate **cursor, Precedence prev_prec, const Predicate *prev_node);

// Computes the success rates of the operators of `tree` from their operands;
// returns the rate of the whole tree.
float derive_rates(Predicate *tree);

// "[name] " for each node of the list from `list`, then a newline.
void dump_pred_list(FILE *stream, const Predicate *list);
void dump_tree(FILE *stream, const Predicate *node, int indent);
void dump_command_line(FILE *stream, const Predicate *node);
void show_success_rates(const Predicate *tree);
