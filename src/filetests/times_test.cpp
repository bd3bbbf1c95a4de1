/*
 * Runs tables of literal inputs through the helpers behind the time tests, calling none of the
 * parse or predicate functions. The expected stamps, verdicts and rates are written out or worked
 * out from `DAY`, so a change in rounding, in a window edge or in a day limit shows up as a
 * failing row. Each loop streams the row's word or number into its message, which is how a failure
 * is traced to its case.
 */
#include "filetests/times.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t DAY = 86400;

// The origin sits on half a second so that small fractions must borrow or carry. For "+-0.00001"
// the first sign chooses COMP_LT and the rest is a negative count: 0.00001 days is 0.864 seconds,
// and 0.5 + 0.864 gives one second more and 364000000 nanoseconds.
TEST(ComputeReferenceTime, SignsUnitsAndFractions) {
    const struct timespec origin = {1000000, 500000000};
    const struct {
        const char *word;
        int64_t unit;
        ComparisonKind kind;
        struct timespec stamp;
    } cases[] = {
        {"0", DAY, COMP_EQ, {1000000, 500000000}},
        {"1", DAY, COMP_EQ, {1000000 - DAY, 500000000}},
        {"+2", DAY, COMP_LT, {1000000 - 2 * DAY, 500000000}},
        {"-1", DAY, COMP_GT, {1000000 - DAY, 500000000}},
        {"1.5", DAY, COMP_EQ, {1000000 - DAY - DAY / 2, 500000000}},
        {"0.5", 60, COMP_EQ, {1000000 - 30, 500000000}},
        {"2e1", 60, COMP_EQ, {1000000 - 1200, 500000000}},
        // 0.0864 seconds, then 0.864 seconds: the second borrows from the seconds.
        {"0.000001", DAY, COMP_EQ, {1000000, 413600000}},
        {"0.00001", DAY, COMP_EQ, {999999, 636000000}},
        {"1e-3", 60, COMP_EQ, {1000000, 440000000}},
        // A sign inside the number counts forward; a negative fraction carries.
        {"+-1", DAY, COMP_LT, {1000000 + DAY, 500000000}},
        {"+-0.00001", DAY, COMP_LT, {1000001, 364000000}},
        // Underflow to zero is accepted.
        {"1e-400", DAY, COMP_EQ, {1000000, 500000000}},
    };
    for (const auto &c : cases) {
        ReferenceTime ref = {};
        // A refused word ends the whole test here, since its stamp would have no meaning to
        // compare.
        ASSERT_EQ(REFERENCE_OK, compute_reference_time(c.word, origin, c.unit, &ref)) << c.word;
        EXPECT_EQ(c.kind, ref.kind) << c.word;
        EXPECT_EQ(c.stamp.tv_sec, ref.stamp.tv_sec) << c.word;
        // Nanoseconds are compared exactly: "1e-3" of a minute is 0.06 seconds and has to land on
        // 440000000, not one beside it.
        EXPECT_EQ(c.stamp.tv_nsec, ref.stamp.tv_nsec) << c.word;
    }
}

// Two limits are told apart. "1e400" does not fit a double and is a bad number; "1e300" fits, but
// that many days leave the time range. Infinity counts as a number that overflows, while nan is no
// number at all.
TEST(ComputeReferenceTime, RejectsNonNumbersAndOverflow) {
    const struct {
        const char *word;
        ReferenceError error;
    } cases[] = {
        {"", REFERENCE_BAD_NUMBER},      {"+", REFERENCE_BAD_NUMBER},
        {"-", REFERENCE_BAD_NUMBER},     {"x", REFERENCE_BAD_NUMBER},
        {"1x", REFERENCE_BAD_NUMBER},    {"1 ", REFERENCE_BAD_NUMBER},
        {"nan", REFERENCE_BAD_NUMBER},   {"-nan", REFERENCE_BAD_NUMBER},
        {"1e400", REFERENCE_BAD_NUMBER}, {"1e300", REFERENCE_OVERFLOW},
        {"-1e300", REFERENCE_OVERFLOW},  {"+-1e300", REFERENCE_OVERFLOW},
        {"inf", REFERENCE_OVERFLOW},     {"-infinity", REFERENCE_OVERFLOW},
    };
    for (const auto &c : cases) {
        ReferenceTime ref = {};
        EXPECT_EQ(c.error, compute_reference_time(c.word, {1000000, 0}, DAY, &ref)) << c.word;
    }
}

// For COMP_EQ the window is open at the stamp and closed at its far end: with a stamp of 1000 s
// 500 ns and a day's window, 1000 s 501 ns up to 87400 s 500 ns pass. COMP_GT and COMP_LT both
// refuse the stamp itself, and a kind outside the enum matches nothing.
TEST(CompareTimeWindow, KindsAndWindowEdges) {
    const struct timespec r = {1000, 500};
    const struct {
        ComparisonKind kind;
        struct timespec t;
        bool expected;
    } cases[] = {
        {COMP_GT, {1000, 500}, false},
        {COMP_GT, {1000, 501}, true},
        {COMP_GT, {999, 999999999}, false},
        {COMP_GT, {1001, 0}, true},
        {COMP_LT, {1000, 500}, false},
        {COMP_LT, {1000, 499}, true},
        {COMP_LT, {1000, 501}, false},
        {COMP_EQ, {1000, 500}, false},
        {COMP_EQ, {1000, 501}, true},
        {COMP_EQ, {1000 + DAY, 500}, true},
        {COMP_EQ, {1000 + DAY, 501}, false},
        {COMP_EQ, {999, 0}, false},
        {static_cast<ComparisonKind>(7), {2000, 0}, false},
    };
    for (const auto &c : cases) {
        const ReferenceTime ref = {XVAL_MTIME, c.kind, r};
        EXPECT_EQ(c.expected, compare_time_window(c.t, &ref, DAY))
            << c.kind << ' ' << c.t.tv_sec << '.' << c.t.tv_nsec;
    }
    // The same edges with 60 seconds show that the width comes from the argument and is not fixed
    // at a day.
    const ReferenceTime minute = {XVAL_MTIME, COMP_EQ, r};
    EXPECT_TRUE(compare_time_window({1060, 500}, &minute, 60));
    EXPECT_FALSE(compare_time_window({1060, 501}, &minute, 60));
}

// Only whole days count: a stamp 86399 seconds before `day_start` is still at zero days and rates
// 0.01. From 1 to 100 days the rate is 0.39, and at 101 it falls to 0.3. With `used` set, the
// stamp itself is the span, so 5 * DAY means five days.
TEST(TimeSuccessRate, ByWholeDaysBeforeTheOrigin) {
    const struct timespec day_start = {1000 * DAY, 0};
    const struct {
        int64_t stamp;
        bool used;
        float rate;
    } cases[] = {
        {1000 * DAY, false, 0.01f},
        {1001 * DAY, false, 0.01f},
        {1000 * DAY - DAY + 1, false, 0.01f},
        {999 * DAY, false, 0.39f},
        {900 * DAY, false, 0.39f},
        {899 * DAY, false, 0.3f},
        {5 * DAY, true, 0.39f},
        {-DAY, true, 0.01f},
        {101 * DAY, true, 0.3f},
    };
    for (const auto &c : cases) {
        // The cast is needed because braces refuse a narrowing conversion where time_t is smaller
        // than int64_t.
        const ReferenceTime ref = {XVAL_MTIME, COMP_EQ, {static_cast<time_t>(c.stamp), 0}};
        EXPECT_EQ(c.rate, time_success_rate(&ref, day_start, c.used)) << c.stamp;
    }
}

// Case matters: 'B' is accepted and 'b' is not, while 'a' and 'm' are accepted and their capitals
// are not.
TEST(TimestampLetter, TheFiveLetters) {
    const struct {
        char letter;
        bool valid;
        TimestampSelector xval;
    } cases[] = {
        {'a', true, XVAL_ATIME},  {'B', true, XVAL_BIRTHTIME}, {'c', true, XVAL_CTIME},
        {'m', true, XVAL_MTIME},  {'t', true, XVAL_TIME},      {'b', false, XVAL_ATIME},
        {'A', false, XVAL_ATIME}, {'M', false, XVAL_ATIME},    {'\0', false, XVAL_ATIME},
    };
    for (const auto &c : cases) {
        TimestampSelector xval = XVAL_ATIME;
        EXPECT_EQ(c.valid, timestamp_letter(c.letter, &xval)) << c.letter;
        // The selector is compared just for accepted letters; in the other rows it carries no
        // expectation.
        if (c.valid) {
            EXPECT_EQ(c.xval, xval) << c.letter;
        }
    }
}

} // namespace
