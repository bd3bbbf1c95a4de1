// The families' trait tables against the primary table.
#include "expr/traits.h"

#include <gtest/gtest.h>

#include "actions/output.h"
#include "expr/parser.h"

namespace {

// Walks the primary table up to its null name, so a routine added there without a traits row fails
// here by name.
TEST(Traits, EveryRoutineOfTheTableHasTraitsAgreeingWithItsRow) {
    for (const ParserTableEntry *row = primary_table; row->parser_name != nullptr; ++row) {
        if (row->pred_func == nullptr)
            continue; // an option, or a row whose family has not landed
        const PrimaryTraits *traits = traits_of(row->pred_func);
        // ASSERT ends the test here, since the checks below dereference the pointer.
        ASSERT_NE(nullptr, traits) << row->parser_name;
        EXPECT_EQ(row->type == ARG_ACTION, traits->side_effects) << row->parser_name;
        // Only an action may suppress the default print.
        if (row->type != ARG_ACTION) {
            EXPECT_FALSE(traits->no_default_print) << row->parser_name;
        }
        EXPECT_GE(traits->rate, 0.0f) << row->parser_name;
        EXPECT_LE(traits->rate, 1.0f) << row->parser_name;
    }
}

TEST(Traits, FamiliesStateEachRoutineOnce) {
    size_t count = 0;
    const FamilyTraits *const *families = traits_families(&count);
    // Without this an empty list would pass, as the loops would check nothing.
    ASSERT_GT(count, 0u);
    for (size_t f = 0; f < count; ++f)
        for (size_t k = 0; k < families[f]->count; ++k) {
            const PrimaryTraits *row = &families[f]->rows[k];
            // Compares addresses, not contents: the lookup must return this very row, so a second
            // row for the same routine would fail even with equal traits.
            EXPECT_EQ(row, traits_of(row->pred_func)) << "family " << f << " row " << k;
        }
}

TEST(Traits, UnknownRoutineHasNone) {
    // A lambda without captures converts to a plain function pointer, giving a routine that no
    // family's table can list.
    const PredFunc stranger = [](Visit *, Predicate *) { return true; };
    EXPECT_EQ(nullptr, traits_of(stranger));
}

TEST(Traits, CleanUpOfThePrintActions) {
    const struct {
        const char *name;
        OutputCleanUp clean_up;
    } cases[] = {
        {"print", CLEAN_FLUSH_OWN},    {"print0", CLEAN_FLUSH_STDOUT}, {"fprint", CLEAN_OWN_STREAM},
        {"fprint0", CLEAN_OWN_STREAM}, {"name", CLEAN_NOTHING},        {"and", CLEAN_NOTHING},
    };
    // Goes from name to routine to traits, so it covers the parser's table as well as the clean-up
    // values.
    for (const auto &c : cases)
        EXPECT_EQ(c.clean_up, traits_of(find_parser(c.name)->pred_func)->clean_up) << c.name;
}

} // namespace
