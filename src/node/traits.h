// What each predicate routine needs and does, stated once by the family that owns
// the routine, in one table per family. A new node takes its routine's traits
// (insert_primary); the consistency checks, the cost model and the clean-up at
// exit find them by routine, never by a primary's name.
#pragma once

#include <cstddef>

#include "actions/output.h"
#include "node/predicate.h"

struct PrimaryTraits {
    PredFunc pred_func;
    bool side_effects;     // output, commands, deletion, pruning, quitting
    bool no_default_print; // its presence drops the implicit -print
    bool need_stat;        // needs the file's full status
    bool need_type;        // needs at least the file's type
    float rate;            // success rate until the parse routine knows better
    CostClass cost;
    OutputCleanUp clean_up = CLEAN_NOTHING; // what the end of the run does with its destination
};

struct FamilyTraits {
    const PrimaryTraits *rows;
    size_t count;
};

// The traits of `func`, or null when no family states them.
const PrimaryTraits *traits_of(PredFunc func);

// Every family's rows, in the order the families are listed; *count is set.
const FamilyTraits *const *traits_families(size_t *count);

// Gives `node` the traits of its routine; a routine without traits is an
// internal error.
void apply_traits(Predicate *node);
