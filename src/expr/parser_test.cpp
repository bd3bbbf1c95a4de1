// The primary table's lookup rules and the rows they depend on.
#include "expr/parser.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "expr/options.h"
#include "util/options.h"

namespace {

// Gives every lookup result a printable name for comparison. Null is handled first because
// parser_name is read afterwards, and the -newerXY row is recognised by address since it lies
// outside primary_table.
std::string row_name(const ParserTableEntry *row) {
    if (row == nullptr)
        return "(none)";
    return row == &newer_xy_entry ? "(newerXY)" : row->parser_name;
}

TEST(LookupPrimary, ExactNamesOneDashAndTheNewerShape) {
    options.warnings = false;
    const struct {
        const char *word;
        const char *row;
    } cases[] = {
        {"-name", "name"},
        {"name", "name"}, // the dash is dropped when present, not required
        {"-Name", "(none)"},
        {"--name", "(none)"},
        {"-help", "help"},
        {"--help", "-help"},
        {"---help", "(none)"},
        {"--version", "-version"},
        {"!", "!"},
        {"-not", "not"},
        {"-a", "a"},
        {"-and", "and"},
        {"-o", "o"},
        {"-or", "or"},
        {"-noop", "noop"},
        {"-", "(none)"},
        // Exactly eight characters beginning with -newer: the special row.
        {"-newermt", "(newerXY)"},
        {"-newerBt", "(newerXY)"},
        {"-newerqq", "(newerXY)"},
        {"-newer", "newer"},
        {"-newerm", "(none)"},
        {"-newerxyz", "(none)"},
        {"newermt", "(none)"},
    };
    // The word is appended to the failure message, as all cases share this one expectation.
    for (const auto &c : cases)
        EXPECT_EQ(c.row, row_name(lookup_primary(c.word))) << c.word;
}

TEST(LookupPrimary, FirstNonOptionIsTheFirstOtherWord) {
    options.warnings = false;
    // Globals persist between tests in one process, and the lookups of the test above leave this
    // pointer set.
    first_non_option = nullptr;
    lookup_primary("-maxdepth");
    lookup_primary("-daystart");
    // Three ways of not counting: a global option, a positional option and a word without a row.
    lookup_primary("-bogus");
    EXPECT_EQ(nullptr, first_non_option);
    lookup_primary("(");
    ASSERT_NE(nullptr, first_non_option);
    EXPECT_STREQ("(", first_non_option);
    // Neither the table path nor the -newerXY path may replace a word already recorded.
    lookup_primary("-name");
    lookup_primary("-newermt");
    EXPECT_STREQ("(", first_non_option);

    // Starts again from null so that the -newerXY path, which returns early, is shown to record
    // its word by itself.
    first_non_option = nullptr;
    lookup_primary("-newermt");
    ASSERT_NE(nullptr, first_non_option);
    EXPECT_STREQ("-newermt", first_non_option);
}

TEST(PrimaryTable, RowsTheRulesDependOn) {
    size_t rows = 0;
    std::set<std::string> names, global, positional;
    const ParserTableEntry *first_noop = nullptr;
    for (const ParserTableEntry *row = primary_table; row->parser_name != nullptr; ++row) {
        ++rows;
        // find_parser stops at the first match, so a repeated name would hide the later row.
        EXPECT_TRUE(names.insert(row->parser_name).second) << "duplicate " << row->parser_name;
        if (row->type == ARG_OPTION)
            global.insert(row->parser_name);
        if (row->type == ARG_POSITIONAL_OPTION)
            positional.insert(row->parser_name);
        if (row->type == ARG_NOOP && first_noop == nullptr)
            first_noop = row;
        // Options never create a node of their own row.
        if (row->type == ARG_OPTION || row->type == ARG_POSITIONAL_OPTION) {
            EXPECT_EQ(nullptr, row->pred_func) << row->parser_name;
        }
    }
    // The closing row with the null name ends the loop and is not counted. Adding or removing a
    // primary means changing this number.
    EXPECT_EQ(83u, rows);
    const std::set<std::string> want_global = {
        "d",     "depth",  "ignore_readdir_race",   "maxdepth", "mindepth",
        "mount", "noleaf", "noignore_readdir_race", "warn",     "xdev"};
    const std::set<std::string> want_positional = {"daystart", "follow", "nowarn", "regextype"};
    // Compared as whole sets, so a row moved between the two kinds fails here; the kind decides
    // whether lookup_primary warns.
    EXPECT_EQ(want_global, global);
    EXPECT_EQ(want_positional, positional);
    ASSERT_NE(nullptr, first_noop);
    EXPECT_STREQ("noop", first_noop->parser_name);
    // Options insert the first ARG_NOOP row, so it has to evaluate to true or every option would
    // alter the expression.
    EXPECT_EQ(&pred_true, first_noop->pred_func);
    EXPECT_EQ(ARG_SPECIAL, newer_xy_entry.type);
    EXPECT_STREQ("newerXY", newer_xy_entry.parser_name);
}

} // namespace
