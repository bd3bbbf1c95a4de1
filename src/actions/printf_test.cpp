#include "actions/printf.h"

#include <gtest/gtest.h>
#include <string>

#include "node/predicate.h"

namespace {

// The chain as text: T(text) for literal text, H(text) for the halting segment,
// F(format|letters) for a directive with its one-conversion format.
std::string describe(const FormatSegment *seg) {
    std::string out;
    for (; seg != nullptr; seg = seg->next_segment) {
        const std::string text(seg->text, static_cast<size_t>(seg->text_length));
        switch (seg->kind) {
        case KIND_TEXT:
            out += "T(" + text + ")";
            break;
        case KIND_HALT:
            out += "H(" + text + ")";
            break;
        case KIND_FORMAT:
            out += "F(" + std::string(seg->text) + "|" + seg->format_char +
                   (seg->aux_format_char != '\0' ? std::string(1, seg->aux_format_char) : "") + ")";
            break;
        }
    }
    return out;
}

std::string warnings_of(const CompiledFormat &c) {
    std::string out;
    for (size_t i = 0; i < c.warning_count; i++)
        out += std::string(c.warnings[i].escape ? "\\" : "%") + c.warnings[i].character;
    return out;
}

TEST(CompileFormat, SegmentsNeedsAndWarnings) {
    const struct {
        std::string format;
        std::string segments;
        bool need_stat, need_type;
        CostClass cost;
        std::string warnings = "";
    } cases[] = {
        {"", "", false, false, COST_NOTHING},
        {"plain", "T(plain)", false, false, COST_NOTHING},
        // Every escape ends the literal run with its byte.
        {"a\\nb", "T(a\n)T(b)", false, false, COST_NOTHING},
        {"\\a\\b\\f\\r\\t\\v\\\\", "T(\a)T(\b)T(\f)T(\r)T(\t)T(\v)T(\\)", false, false,
         COST_NOTHING},
        {"\\101\\0x", std::string("T(A)T(\0", 7) + ")T(x)", false, false, COST_NOTHING},
        {"\\1234", "T(S)T(4)", false, false, COST_NOTHING}, // three digits at most
        {"\\777", "T(\xff)", false, false, COST_NOTHING},   // modulo 256
        {"\\8", "T(\\8)", false, false, COST_NOTHING, "\\8"},
        {"x\\q%p", "F(x\\q%s|p)", false, false, COST_NOTHING, "\\q"},
        // An unknown escape of "%" stays text of its own, apart from the next directive.
        {"\\%p %p", "T(\\%)F(p %s|p)", false, false, COST_NOTHING, "\\%"},
        {"\\%%p", "T(\\%)F(%s|p)", false, false, COST_NOTHING, "\\%"},
        {"end\\", "T(end\\)", false, false, COST_NOTHING, std::string("\\\0", 2)},
        // \c halts; nothing after it is compiled or warned about.
        {"%p\\c%s\\q%z", "F(%s|p)H()", false, false, COST_NOTHING},
        {"%s\\c", "F(%s|s)H()", true, false, COST_STAT_INFO},
        {"%y\\c", "F(%s|y)H()", false, true, COST_TYPE},
        {"a%%b", "T(a%)T(b)", false, false, COST_NOTHING},
        // Flags, width and precision stay in the directive's format.
        {"[%-10p]", "F([%-10s|p)T(])", false, false, COST_NOTHING},
        {"%+ #08.3f", "F(%+ #08.3s|f)", false, false, COST_NOTHING},
        {"%5d%m%#m%S", "F(%5d|d)F(%o|m)F(%#o|m)F(%g|S)", true, false, COST_STAT_INFO},
        {"%TY%A@%B+%Ck", "F(%s|TY)F(%s|A@)F(%s|B+)F(%s|Ck)", true, false, COST_STAT_INFO},
        {"%l%p", "F(%s|l)F(%s|p)", true, false, COST_LINK_NAME},
        {"%l%s", "F(%s|l)F(%s|s)", true, false, COST_LINK_NAME}, // never lowered
        {"%Y", "F(%s|Y)", true, false, COST_TYPE},
        {"%f%h%H%P%d", "F(%s|f)F(%s|h)F(%s|H)F(%s|P)F(%d|d)", false, false, COST_NOTHING},
        // Unknown directives: the "%" is dropped, the rest is literal text.
        {"a%zb", "T(a)T(zb)", false, false, COST_NOTHING, "%z"},
        {"%5z", "T(5z)", false, false, COST_NOTHING, "%z"},
        {"x%A", "T(x)T(A)", false, false, COST_NOTHING, "%A"},
        {"%-.q", "T(-.q)", false, false, COST_NOTHING, "%q"},
        // A width or precision of INT_MAX is the largest taken (leading zeros apart);
        // an unknown directive's digits are only text.
        {"%2147483647p", "F(%2147483647s|p)", false, false, COST_NOTHING},
        {"x%-.2147483647d", "F(x%-.2147483647d|d)", false, false, COST_NOTHING},
        {"%0002147483647.0002147483647TY", "F(%0002147483647.0002147483647s|TY)", true, false,
         COST_STAT_INFO},
        {"%99999999999z", "T(99999999999z)", false, false, COST_NOTHING, "%z"},
    };
    for (const auto &c : cases) {
        std::string word = c.format; // the compiler must not need to write into it
        CompiledFormat compiled;
        ASSERT_TRUE(compile_format(word.c_str(), &compiled)) << c.format;
        EXPECT_EQ(c.segments, describe(compiled.segments)) << c.format;
        EXPECT_EQ(c.need_stat, compiled.need_stat) << c.format;
        EXPECT_EQ(c.need_type, compiled.need_type) << c.format;
        EXPECT_EQ(c.cost, compiled.cost) << c.format;
        EXPECT_EQ(c.warnings, warnings_of(compiled)) << c.format;
        EXPECT_EQ(c.format, word) << "the format word is left as it was";
        free_compiled_format(&compiled);
    }
}

TEST(CompileFormat, UnfinishedDirectiveAtTheEnd) {
    const struct {
        const char *format;
        const char *unfinished;
    } cases[] = {
        {"100%", "%"}, {"%5", "%5"}, {"a %-08.3", "%-08.3"}, {"%%%", "%"}, {"%p %#", "%#"},
    };
    for (const auto &c : cases) {
        CompiledFormat compiled;
        EXPECT_FALSE(compile_format(c.format, &compiled)) << c.format;
        EXPECT_STREQ(c.unfinished, compiled.unfinished) << c.format;
        free_compiled_format(&compiled);
    }
}

TEST(CompileFormat, WidthOrPrecisionAboveIntMax) {
    const struct {
        const char *format;
        const char *oversized; // the directive named, through its letters
    } cases[] = {
        {"%2147483648p", "%2147483648p"},
        {"%.2147483648p", "%.2147483648p"},
        {"a %-02147483648.3s b", "%-02147483648.3s"},
        {"%5.99999999999999999999999d", "%5.99999999999999999999999d"},
        {"%p %99999999999p|\\n", "%99999999999p"},
        {"%3000000000TY", "%3000000000TY"},
    };
    for (const auto &c : cases) {
        CompiledFormat compiled;
        EXPECT_FALSE(compile_format(c.format, &compiled)) << c.format;
        EXPECT_EQ(nullptr, compiled.unfinished) << c.format;
        ASSERT_NE(nullptr, compiled.oversized) << c.format;
        EXPECT_EQ(c.oversized, std::string(compiled.oversized, compiled.oversized_length))
            << c.format;
        free_compiled_format(&compiled);
    }
    // A format that ends inside a directive is unfinished, whatever its digits.
    CompiledFormat compiled;
    EXPECT_FALSE(compile_format("%99999999999", &compiled));
    EXPECT_STREQ("%99999999999", compiled.unfinished);
    EXPECT_EQ(nullptr, compiled.oversized);
    free_compiled_format(&compiled);
}

} // namespace
