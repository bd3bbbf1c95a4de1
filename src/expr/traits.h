// Every family's table of traits, listed once: finding a routine's traits across
// them (the cost model, the consistency checks of the tables).
#pragma once

#include <cstddef>

#include "node/traits.h"

// The traits of `func`, or null when no family states them.
const PrimaryTraits *traits_of(PredFunc func);

// Every family's rows, in the order the families are listed; *count is set.
const FamilyTraits *const *traits_families(size_t *count);
