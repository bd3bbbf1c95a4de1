// The optimiser: normalises the tree into chains of one operator and reorders
// side-effect-free operands by cost and success rate, as far as the -O level
// allows, never across an operand with side effects.
#pragma once

struct Predicate;

// A list of chain nodes linked through pred_left while a chain is reordered.
struct PredList {
    Predicate *head;
    Predicate *tail;
};

// Runs the whole sequence on the tree in *root: costs, normalisation and
// reordering, the shape checks, the arm swaps and the dumps -D tree asks for.
void optimise_tree(Predicate **root);

// Normalises and reorders the tree in *slot in place; true when an operand in it
// has side effects.
bool optimise_expr(Predicate **slot);

// Orders `list` and splices it in at `slot`: the list's front is evaluated last.
void sort_pred_list(PredList *list, Predicate **slot);

// Exchanges the operand evaluated just before `p`'s right operand with it when
// that is cheaper or more likely to decide; true when it did.
bool try_arm_swap(Predicate *p);

// try_arm_swap on every node of `tree` until it declines, then on its operands.
void arm_swap_pass(Predicate *tree);
