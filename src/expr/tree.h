// Predicate nodes: creating them, the flat list they form while the command line
// is parsed, and its consistency rules.
#pragma once

#include "expr/predicate.h"

extern Predicate *pred_list;
extern Predicate *pred_list_last;

// Appends a node with every field at its default, made for the row `entry`.
Predicate *new_pred(const ParserTableEntry *entry);
// The same, after an implicit -a when the list so far ends in an operand.
Predicate *new_pred_implicit_and(const ParserTableEntry *entry);
// The and node that -a and the implicit and make, appended without an implicit and.
Predicate *new_and_node(const ParserTableEntry *entry);
// A PRIMARY node with the row's predicate routine and that routine's traits
// (expr/traits.h), for the parse routine to fill in.
Predicate *insert_primary(const ParserTableEntry *entry);
// The same with the routine `func` in place of the row's.
Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func);
// The node's name as the command line gave it; "" for a node without one, or no node.
const char *name_of(const Predicate *node);
// Calls `visit` on every node of `tree`: left subtree, node, right subtree. Iterative,
// so that a very deep tree cannot exhaust the stack.
void for_each_node_in_order(Predicate *tree, void (*visit)(Predicate *node));
// The nodes of the left spine of `tree`, from `tree` down to its deepest left operand,
// counted in *length: for walking a chain up from its bottom without recursion (a chain
// of one operator is as long as the command line). Null when `tree` is; the caller frees
// the array.
Predicate **left_spine(Predicate *tree, size_t *length);
// Checks the consistency rules on `from` and every node after it in the list.
void check_pred_list(const Predicate *from);
