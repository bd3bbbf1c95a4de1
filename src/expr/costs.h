// The cost model: what evaluating a node costs, by class, and the table of each
// predicate routine's class.
#pragma once

#include "node/predicate.h"

// The debugging name of a cost class ("unknown" for a value outside the classes).
const char *cost_name(CostClass cost);

// The class of `func` in the cost table, which is made from every family's
// traits, ordered by routine identity and checked on first use. False when the
// routine has no entry.
bool costlookup(PredFunc func, CostClass *cost);

// The cost of `node`: its routine's class, or the higher class its parse routine
// set for its arguments (a format's), raised to what its need of the status or
// the type costs; a command's is that of its form alone ("{} +" runs later).
// A routine without an entry gives a warning and COST_UNKNOWN.
CostClass pred_cost(const Predicate *node);

// Gives every node of `tree` its cost (p_cost).
void assign_costs(Predicate *tree);

// The largest cost in `tree`, COST_NOTHING for an empty tree.
CostClass subtree_worst_cost(const Predicate *tree);

// True when a node of `tree` has side effects.
bool subtree_side_effects(const Predicate *tree);
