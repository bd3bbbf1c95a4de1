/*
 * Finds the traits of a predicate routine across the tables of the listed families. The first
 * lookup gathers pointers to the rows into one heap array, sorted by routine address, and later
 * lookups binary-search it. The rows themselves stay in their families' tables, so a lookup
 * returns a pointer into those.
 */
#include "expr/traits.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "actions/control.h"
#include "actions/exec.h"
#include "actions/ls.h"
#include "actions/print.h"
#include "actions/printf.h"
#include "expr/operators.h"
#include "expr/options.h"
#include "filetests/names.h"
#include "filetests/numeric.h"
#include "filetests/owners.h"
#include "filetests/regex.h"
#include "filetests/times.h"
#include "filetests/types.h"
#include "text/internal_error.h"
#include "text/xalloc.h"

namespace {

// One line per family; a family that lands adds its table here.
// clang-format off
const FamilyTraits *const families[] = {
    &operator_traits,
    &option_traits,
    &name_traits,
    &regex_traits,
    &print_traits,
    &printf_traits,
    &ls_traits,
    &time_traits,
    &control_traits,
    &exec_traits,
    &numeric_traits,
    &type_traits,
    &owner_traits,
};
// clang-format on

uintptr_t identity(PredFunc func) {
    // Integers have a total order, which the language does not promise for < on unrelated function
    // pointers.
    return reinterpret_cast<uintptr_t>(func);
}

// Every row of every family, ordered by routine identity.
const PrimaryTraits **index_rows = nullptr;
size_t index_count = 0;

void build_index() {
    size_t total = 0;
    for (const FamilyTraits *family : families)
        total += family->count;
    index_rows =
        static_cast<const PrimaryTraits **>(xreallocarray(nullptr, total, sizeof *index_rows));
    for (const FamilyTraits *family : families)
        for (size_t k = 0; k < family->count; ++k)
            index_rows[index_count++] = &family->rows[k];
    std::sort(index_rows, index_rows + index_count,
              [](const PrimaryTraits *a, const PrimaryTraits *b) {
                  return identity(a->pred_func) < identity(b->pred_func);
              });
    // Sorting has put equal routines side by side, so comparing neighbours finds a routine stated
    // twice, whichever families state it.
    for (size_t k = 1; k < index_count; ++k)
        if (index_rows[k - 1]->pred_func == index_rows[k]->pred_func)
            internal_error("one family states the traits of a predicate routine");
}

} // namespace

const PrimaryTraits *traits_of(PredFunc func) {
    // A null index_rows means the index has not been built yet.
    if (index_rows == nullptr)
        build_index();
    const PrimaryTraits **end = index_rows + index_count;
    const PrimaryTraits **found = std::lower_bound(
        index_rows, end, identity(func),
        [](const PrimaryTraits *row, uintptr_t key) { return identity(row->pred_func) < key; });
    // The search stops at the first row not below the key: among addresses 16, 32 and 48, looking
    // for 40 lands on 48. Hence the equality test, and the test for end when the key is above them
    // all.
    return found != end && (*found)->pred_func == func ? *found : nullptr;
}

const FamilyTraits *const *traits_families(size_t *count) {
    *count = sizeof families / sizeof families[0];
    return families;
}
