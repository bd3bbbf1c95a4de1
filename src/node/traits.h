// What each predicate routine needs and does, stated once by the family that owns
// the routine, in one table per family. A new node takes its routine's traits from
// the family of its table row (insert_primary); the consistency checks, the cost
// model and the clean-up at exit find them by routine, never by a primary's name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "node/predicate.h"

// What the end of the run does with a node's destination (the clean-up trait of
// its routine).
enum OutputCleanUp : int32_t {
    CLEAN_NOTHING = 0,      // no destination
    CLEAN_OWN_STREAM = 1,   // a stream of its own: closed, or flushed if standard
    CLEAN_FLUSH_OWN = 2,    // a standard stream it holds: flushed
    CLEAN_FLUSH_STDOUT = 3, // writes to standard output directly: flushed
};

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

// The row of `family` for `func`, or null when the family states no traits for it.
const PrimaryTraits *family_traits_of(const FamilyTraits *family, PredFunc func);

// The traits of the node's routine, from the family of its table row; null when
// that family states none.
const PrimaryTraits *node_traits(const Predicate *node);

// Gives `node` the traits of its routine; a routine without traits is an
// internal error.
void apply_traits(Predicate *node);
