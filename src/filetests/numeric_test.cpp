/*
 * Checks the number readers, the unit rounding, the starting rates and the comparison that the
 * numeric tests are built on. Most tests walk a table of cases and print the offending input on
 * failure. The reader that stops the program is tried in child processes, with its message matched
 * as a pattern. No tree nodes or files are needed, as the functions under test take plain values.
 */
#include "filetests/numeric.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "util/options.h"

namespace {

// A death-test pattern that matches `text` literally.
std::string literally(const std::string &text) {
    // Puts a backslash before each character that is special in a regular expression, so a message
    // such as "a.b" becomes "a\.b" and its dot matches only a dot.
    std::string pattern;
    for (char c : text) {
        if (std::string("\\.[]()*+?^${}|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The two largest cases lie on either side of UINT64_MAX. White space may come before the plus but
// not after it, so " +5" passes and "+ 5" fails.
TEST(ReadUnsignedNumber, AcceptsOnlyDigitsAfterSpaceAndPlus) {
    const struct {
        const char *text;
        bool valid;
        uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {" \t5", true, 5},
        {"+5", true, 5},
        {" +5", true, 5},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"++5", false, 0},
        {"-5", false, 0},
        {"-0", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"+ 5", false, 0},
    };
    for (const auto &c : cases) {
        // A start value that no row expects, so a reader that returned true without storing a
        // result would be noticed.
        uint64_t value = 12345;
        EXPECT_EQ(c.valid, read_unsigned_number(c.text, &value)) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(c.value, value) << '"' << c.text << '"';
        }
    }
}

// The sign is removed before the number is read, which is why "+ 3" is valid here although the
// number reader alone refuses "+ 5". The same split lets "-+3" pass and makes "--3" fail.
TEST(ReadNumericArgument, SignSelectsTheKind) {
    const struct {
        const char *word;
        bool valid;
        ComparisonKind kind;
        uint64_t value;
    } cases[] = {
        {"3", true, COMP_EQ, 3},   {"+3", true, COMP_GT, 3},   {"-3", true, COMP_LT, 3},
        {"++3", true, COMP_GT, 3}, {"-+3", true, COMP_LT, 3},  {" 3", true, COMP_EQ, 3},
        {"+ 3", true, COMP_GT, 3}, {"--3", false, COMP_EQ, 0}, {"+-3", false, COMP_EQ, 0},
        {"", false, COMP_EQ, 0},   {"-", false, COMP_EQ, 0},
    };
    for (const auto &c : cases) {
        // Zeroed, which makes the kind COMP_GT; the rows with the other kinds show that the reader
        // really sets it.
        NumericComparison cmp{};
        EXPECT_EQ(c.valid, read_numeric_argument(c.word, &cmp)) << '"' << c.word << '"';
        if (c.valid) {
            EXPECT_EQ(c.kind, cmp.kind) << c.word;
            EXPECT_EQ(c.value, cmp.value) << c.word;
        }
    }
}

// These are the outermost accepted values, one step inside the 32-bit extremes. Leading white
// space and a plus are allowed, as strtol skips them.
TEST(ReadDecimalInt, AcceptsTheRangeBelowTheExtremes) {
    EXPECT_EQ(2147483646, read_decimal_int("2147483646"));
    EXPECT_EQ(-2147483647, read_decimal_int("-2147483647"));
    EXPECT_EQ(0, read_decimal_int("0"));
    EXPECT_EQ(12, read_decimal_int(" +12"));
}

// The newline directly after a typed extreme shows that no system error text follows it; the
// overflowing values must carry that text.
TEST(ReadDecimalIntDeathTest, StopsWithItsThreeMessages) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "Expected an integer: `'"},
        {"12ab", "Unexpected suffix `ab' on `12ab'"},
        {"abc", "Unexpected suffix `abc' on `abc'"},
        {"7 ", "Unexpected suffix ` ' on `7 '"},
        // The extremes, typed or reached by overflow, name only the text.
        {"2147483647", ": 2147483647\n"},
        {"-2147483648", ": -2147483648\n"},
        {"2147483648", "2147483648: Numerical result out of range"},
        {"-99999999999", "-99999999999: Numerical result out of range"},
    };
    // The expected messages contain the ` and ' quotes of this style, so it is set before the
    // first child starts.
    options.error_quoting_style = locale_quoting_style;
    // EXPECT_EXIT runs the call in a child process, so the exit ends only the child and the loop
    // goes on.
    for (const auto &c : cases)
        EXPECT_EXIT(read_decimal_int(c.text), testing::ExitedWithCode(1), literally(c.message))
            << '"' << c.text << '"';
}

// The last character decides between the two refusals: "7 " ends in neither a unit nor a digit,
// while "5kk" loses one letter and leaves "5k", which is not a number.
TEST(ReadSizeArgument, UnitsSignsAndRefusals) {
    const struct {
        const char *word;
        SizeArgError error;
        ComparisonKind kind;
        int32_t unit;
        uint64_t units;
    } cases[] = {
        {"7", SIZE_ARG_OK, COMP_EQ, 512, 7},
        {"7b", SIZE_ARG_OK, COMP_EQ, 512, 7},
        {"+7c", SIZE_ARG_OK, COMP_GT, 1, 7},
        {"-7w", SIZE_ARG_OK, COMP_LT, 2, 7},
        {"7k", SIZE_ARG_OK, COMP_EQ, 1024, 7},
        {"7M", SIZE_ARG_OK, COMP_EQ, 1048576, 7},
        {"7G", SIZE_ARG_OK, COMP_EQ, 1073741824, 7},
        {"0", SIZE_ARG_OK, COMP_EQ, 512, 0},
        {"18446744073709551615c", SIZE_ARG_OK, COMP_EQ, 1, UINT64_MAX},
        {"", SIZE_ARG_EMPTY, COMP_EQ, 0, 0},
        {"7x", SIZE_ARG_BAD_UNIT, COMP_EQ, 0, 0},
        {"7K", SIZE_ARG_BAD_UNIT, COMP_EQ, 0, 0},
        {"7 ", SIZE_ARG_BAD_UNIT, COMP_EQ, 0, 0},
        {"k", SIZE_ARG_BAD_NUMBER, COMP_EQ, 0, 0},
        {"+-5", SIZE_ARG_BAD_NUMBER, COMP_EQ, 0, 0},
        {"5kk", SIZE_ARG_BAD_NUMBER, COMP_EQ, 0, 0},
        {"18446744073709551616", SIZE_ARG_BAD_NUMBER, COMP_EQ, 0, 0},
    };
    for (const auto &c : cases) {
        SizeComparison cmp{};
        EXPECT_EQ(c.error, read_size_argument(c.word, &cmp)) << '"' << c.word << '"';
        // Fields are compared for accepted words only; in the refused rows the kind, unit and
        // count are fillers.
        if (c.error == SIZE_ARG_OK) {
            EXPECT_EQ(c.kind, cmp.kind) << c.word;
            EXPECT_EQ(c.unit, cmp.unit_bytes) << c.word;
            EXPECT_EQ(c.units, cmp.units) << c.word;
        }
    }
}

// The INT64_MAX rows guard against rounding that adds before it divides. 2^63 - 1 bytes in units
// of 2^30 is 8589934591 and a remainder, so 8589934592.
TEST(SizeInUnits, PartialUnitsCountAsOne) {
    const struct {
        off_t size;
        int32_t unit;
        uint64_t units;
    } cases[] = {
        {0, 512, 0},
        {1, 512, 1},
        {512, 512, 1},
        {513, 512, 2},
        {1, 1, 1},
        {3, 2, 2},
        {1048576, 1048576, 1},
        {1048577, 1048576, 2},
        {INT64_MAX, 1, INT64_MAX},
        {INT64_MAX, 1073741824, 8589934592},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.units, size_in_units(c.size, c.unit)) << c.size << " / " << c.unit;
}

// The pairs sit around the limits: ids 99 and 100, and sizes of 20480, 20481 and 20992 bytes (41
// units of 512). The nine units of 1073741824 bytes go beyond 32 bits.
TEST(NumericRates, DependOnTheNumberAndTheSizeInBytes) {
    EXPECT_FLOAT_EQ(0.99f, links_success_rate(1));
    EXPECT_FLOAT_EQ(0.01f, links_success_rate(2));
    EXPECT_FLOAT_EQ(0.001f, links_success_rate(0));
    EXPECT_FLOAT_EQ(0.99f, owner_id_success_rate(99));
    EXPECT_FLOAT_EQ(0.2f, owner_id_success_rate(100));
    const struct {
        SizeComparison cmp;
        float rate;
    } cases[] = {
        {{COMP_GT, 1024, 20}, 0.9f}, {{COMP_GT, 1, 20481}, 0.1f}, {{COMP_LT, 1024, 20}, 0.1f},
        {{COMP_LT, 512, 41}, 0.9f},  {{COMP_EQ, 1, 1}, 0.01f},    {{COMP_EQ, 1073741824, 9}, 0.01f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(c.rate, size_success_rate(c.cmp)) << c.cmp.kind << " " << c.cmp.units;
}

// The equal operands in the last line matter: a kind outside the three must give false even where
// an equality test would give true.
TEST(CompareQuantity, EachKind) {
    EXPECT_TRUE(compare_quantity(COMP_GT, 2, 1));
    EXPECT_FALSE(compare_quantity(COMP_GT, 1, 1));
    EXPECT_TRUE(compare_quantity(COMP_LT, 0, 1));
    EXPECT_FALSE(compare_quantity(COMP_LT, 1, 1));
    EXPECT_TRUE(compare_quantity(COMP_EQ, UINT64_MAX, UINT64_MAX));
    EXPECT_FALSE(compare_quantity(static_cast<ComparisonKind>(3), 1, 1));
}

} // namespace
