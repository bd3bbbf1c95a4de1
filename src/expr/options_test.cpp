// The pure parser of -maxdepth/-mindepth words.
#include "expr/options.h"

#include <gtest/gtest.h>

namespace {

// Covers both ways to be out of range: 2147483648 fits a 64-bit long and is caught by comparison,
// while the 23-digit word overflows strtol itself.
TEST(ParseDepthWord, DigitsOnlyBelowTheLimit) {
    const struct {
        const char *word;
        DepthParse result;
        int32_t value;
    } cases[] = {
        {"0", DEPTH_OK, 0},
        {"007", DEPTH_OK, 7},
        {"2147483646", DEPTH_OK, 2147483646},
        {"2147483647", DEPTH_AT_LIMIT, -1},
        {"2147483648", DEPTH_OUT_OF_RANGE, -1},
        {"99999999999999999999999", DEPTH_OUT_OF_RANGE, -1},
        {"", DEPTH_NOT_A_NUMBER, -1},
        {"-1", DEPTH_NOT_A_NUMBER, -1},
        {"+1", DEPTH_NOT_A_NUMBER, -1},
        {" 1", DEPTH_NOT_A_NUMBER, -1},
        {"1x", DEPTH_NOT_A_NUMBER, -1},
    };
    for (const auto &c : cases) {
        // No accepted word can yield -1, so finding it afterwards shows that a rejected word left
        // the value untouched.
        int32_t value = -1;
        EXPECT_EQ(c.result, parse_depth_word(c.word, &value)) << '"' << c.word << '"';
        EXPECT_EQ(c.value, value) << '"' << c.word << '"';
    }
}

} // namespace
