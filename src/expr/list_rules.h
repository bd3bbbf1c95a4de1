// The rules of the flat list of nodes the command line makes: the implicit and
// between operands, and the consistency checks.
#pragma once

#include "node/predicate.h"

// Joins the nodes appended after `before` (null: the list's first node) to what
// precedes each with the implicit and, where an operand follows an operand.
void insert_implicit_ands(Predicate *before);

// Checks the consistency rules on `from` and every node after it in the list.
void check_pred_list(const Predicate *from);
