// The dialect table and what each dialect's flags do to a pattern, through the
// same compile and whole-path match that -regex uses.
#include "filetests/regex.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(RegexDialects, NamesAndFlagsInTableOrder) {
    const struct {
        const char *name;
        int32_t flags;
    } want[] = {
        {"pathkit-default", 0x40},
        {"awk", 0xBE0C9},
        {"egrep", 0xA91C},
        {"ed", 0x10102C6},
        {"quill", 0},
        {"nybo-awk", 0x13B04D},
        {"grep", 0xB06},
        {"posix-awk", 0xBB2FD},
        {"posix-basic", 0x10102C6},
        {"posix-egrep", 0x20BB1C},
        {"posix-extended", 0x3B2FC},
        {"posix-minimal-basic", 0x106C4},
        {"sed", 0x10102C6},
    };
    ASSERT_EQ(std::size(want), regex_dialect_count);
    for (size_t i = 0; i < regex_dialect_count; i++) {
        EXPECT_STREQ(want[i].name, regex_dialects[i].name) << i;
        EXPECT_EQ(want[i].flags, regex_dialects[i].flags) << want[i].name;
        int32_t flags = -1;
        EXPECT_TRUE(find_regex_dialect(want[i].name, &flags)) << want[i].name;
        EXPECT_EQ(want[i].flags, flags) << want[i].name;
    }
}

TEST(RegexDialects, OnlyExactNamesAreFound) {
    for (const char *name : {"perl", "", "POSIX-extended", "posix-extended ", "posix", "ed\n"}) {
        int32_t flags = 12345;
        EXPECT_FALSE(find_regex_dialect(name, &flags)) << '"' << name << '"';
        EXPECT_EQ(12345, flags) << '"' << name << '"';
    }
}

int32_t flags_of(const std::string &dialect) {
    int32_t flags = 0;
    if (!dialect.empty() && !find_regex_dialect(dialect.c_str(), &flags))
        ADD_FAILURE() << "no dialect " << dialect;
    return flags;
}

// Whether `pattern` in `dialect` ("" for no -regextype) matches all of `path`;
// a pattern the engine refuses fails the test.
bool whole_match(const std::string &dialect, bool fold_case, const std::string &pattern,
                 const std::string &path) {
    RegexTest test;
    const int32_t flags = flags_of(dialect) | (fold_case ? RX_IGNORE_CASE : 0);
    const char *message = compile_regex(&test, pattern.data(), pattern.size(), flags);
    EXPECT_EQ(nullptr, message) << dialect << " " << pattern << ": " << message;
    if (message != nullptr)
        return false;
    const bool matched = regex_matches_whole(&test, path.data(), path.size());
    regfree(&test.pattern);
    free(test.tail);
    return matched;
}

TEST(RegexDialects, FeaturesThatTellThemApart) {
    const struct {
        const char *dialect;
        bool fold_case;
        const char *pattern;
        const char *path;
        bool matches;
    } cases[] = {
        // The whole path, from its first character, and the longest match there.
        {"", false, ".*\\.c", "./src/main.c", true},
        {"", false, ".*\\.c", "./src/main.cc", false},
        {"", false, ".*/foo", "./a/foo", true},
        {"", false, ".*/foo", "./a/foo/bar", false},
        {"", false, "foo", "./foo", false},
        {"", false, "a\\|ab", "ab", true},
        {"posix-extended", false, "a|ab", "ab", true},
        // Groups and alternation with and without backslashes.
        {"", false, ".*\\(a\\|b\\)", "./xb", true},
        {"", false, ".*(a|b)", "./xb", false},
        {"", false, ".*(a|b)", "./x(a|b)", true},
        {"posix-extended", false, ".*(a|b)", "./xb", true},
        {"posix-extended", false, ".*\\(a\\)", "./x(a)", true},
        {"ed", false, "\\(a\\|b\\)*", "abba", true},
        {"posix-minimal-basic", false, "a\\|b", "a|b", true},
        // Intervals and named classes.
        {"posix-extended", false, ".*[[:digit:]]{3}", "./f123", true},
        {"posix-extended", false, ".*[[:digit:]]{3}", "./f12", false},
        {"", false, ".*[[:digit:]]{3}", "./f123", false},
        {"", false, ".*[[:digit:]]{3}", "./d:]{3}", true}, // [[:digit:] is a bracket, then "]{3}"
        {"ed", false, "a\\{2\\}", "aa", true},
        {"ed", false, "a{2}", "a{2}", true},
        {"posix-extended", false, "a\\{2\\}", "a{2}", true},
        {"posix-egrep", false, "a{1", "a{1", true}, // an invalid interval is taken literally
        {"egrep", false, "a{2}", "a{2}", true},     // egrep has no intervals
        // + and ? as operators or as ordinary characters.
        {"", false, "a+b?", "aa", true},
        {"", false, "a\\+", "a+", true},
        {"grep", false, "a+", "a+", true},
        {"grep", false, "a+", "aa", false},
        {"grep", false, "a\\+b\\?", "aa", true},
        {"posix-minimal-basic", false, "a+", "a+", true},
        {"posix-minimal-basic", false, "a\\+", "aa", false},
        // Operators at the start: ordinary, skipped, or (elsewhere) an error.
        {"", false, "*a", "*a", true},
        {"egrep", false, "*a", "a", true},
        {"egrep", false, "*a", "*a", false},
        // Back-references.
        {"", false, "\\(ab\\)\\1", "abab", true},
        {"", false, "\\(ab\\)\\1", "abcd", false},
        {"posix-extended", false, "(ab)\\1", "abab", true},
        {"awk", false, "(ab)\\1", "ab1", true},
        // A dot and a newline in a name.
        {"", false, ".*", "./a\nb", false},
        {"pathkit-default", false, ".*", "./a\nb", true},
        {"egrep", false, ".*/a\n.*/b", "./b", true}, // a newline separates alternatives
        {"egrep", false, "[^x]*", "a\nb", false},
        {"posix-extended", false, "[^x]*", "a\nb", true},
        // Anchors, escapes in brackets, the word operators.
        {"", false, "a^b", "a^b", true},
        {"posix-extended", false, "a^b", "a^b", false},
        {"awk", false, "a[\\]]", "a]", true},
        {"posix-extended", false, "a[\\]]", "a\\]", true},
        {"", false, "\\w*", "abc", true},
        {"awk", false, "\\w*", "www", true},
        {"awk", false, "\\w*", "abc", false},
        {"posix-extended", false, "a)", "a)", true},
        // Case folding is -iregex's alone.
        {"", true, ".*readme", "./docs/README", true},
        {"", false, ".*readme", "./docs/README", false},
        {"posix-extended", true, "[a-c]+", "AbC", true},
        // Bytes of any value other than NUL.
        {"", false, ".*\xe9\xff", "./caf\xe9\xff", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.matches, whole_match(c.dialect, c.fold_case, c.pattern, c.path))
            << "dialect '" << c.dialect << "'" << (c.fold_case ? " folding case" : "")
            << ", pattern " << c.pattern << ", path " << c.path;
}

TEST(RegexTest, LiteralTailOfAPattern) {
    const struct {
        const char *pattern;
        const char *tail;
    } cases[] = {
        {".*\\.c", ".c"},
        {"foo", "foo"},
        {".*/src/main_1-2,x=y%z@w~#&;<>!'\" q", "/src/main_1-2,x=y%z@w~#&;<>!'\" q"},
        {".*\\*\\[\\^\\$\\\\", "*[^$\\"},
        // Alternation anywhere, in any spelling, leaves nothing certain.
        {".*a\\|.*b", ""},
        {".*(a|b)c", ""},
        {".*a\nb", ""},
        // Operators and anchors at the end, or escapes that may be operators.
        {".*c*", ""},
        {".*c+", ""},
        {".*c?", ""},
        {".*c\\{2\\}", ""},
        {".*c{2}", ""},
        {".*c{2", "2"},
        {".*\\(c\\)", ""},
        {".*(c)", ""},
        {".*c$", ""},
        {".*c.", ""},
        {"\\(a\\)\\1", ""},
        {".*\\w", ""},
        {".*x\\'", ""},
        {".*\\>", ""},
        {".*x\\/", ""},
        // A bracket expression, whatever its backslashes mean in the dialect, ends the tail.
        {".*[ab\\]x", "x"},
        {".*[a\\]\\.c", ".c"},
        {".*[\\]]", ""},
        {".*\\]", ""},
        // Bytes outside ASCII, and a trailing backslash.
        {".*caf\xc3\xa9", ""},
        {".*\xc3\xa9x", "x"},
        {"a\\", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const std::string pattern = c.pattern;
        std::string tail(pattern.size(), '\0');
        tail.resize(regex_literal_tail(pattern.data(), pattern.size(), tail.data()));
        EXPECT_EQ(c.tail, tail) << pattern;
    }
}

// The tail only ever refuses what the engine would refuse.
TEST(RegexTest, TailAgreesWithTheEngine) {
    const struct {
        const char *dialect;
        const char *pattern;
    } patterns[] = {
        {"", ".*\\.c"},
        {"", "[a\\]x"},
        {"awk", "[a\\]x]"},
        {"", "[a\\]\\.c"},
        {"awk", "[\\]]\\.c"},
        {"", ".*\\\\"},
        {"posix-egrep", "a{1,x"},
        {"ed", "x\\{1\\}y"},
        {"", "\\(ab\\)\\1c"},
        {"", ".*\\$"},
        {"posix-extended", "a$"},
        {"awk", ".*\\wx"},
        // ".*" and a literal: most paths are answered without the engine.
        {"", ".*x"},
        {"pathkit-default", ".*\\.c"},
        {"posix-extended", ".*\\.c"},
        {"", ".*a*\\.c"},
    };
    const char *paths[] = {"./x.c",        "./x.cc",   "ax",  "\\x",    "]x",       "x]",
                           "a]",           "]",        ".c",  "a]x.c",  "\\",       "x\\",
                           "a{1,x",        "xy",       "xxy", "ababc",  "abc",      "$",
                           "a$",           "a",        "wx",  "./wx",   "a\n",      "./a\n.c",
                           "./\xc3\xa9.c", "./\xff.c", "x",   "./ab.c", "./a\x7f.c"};
    for (const auto &p : patterns) {
        RegexTest test;
        const std::string pattern = p.pattern;
        ASSERT_EQ(nullptr,
                  compile_regex(&test, pattern.data(), pattern.size(), flags_of(p.dialect)))
            << pattern;
        for (const std::string path : paths) {
            const regoff_t engine = re_match(&test.pattern, path.data(),
                                             static_cast<regoff_t>(path.size()), 0, nullptr);
            EXPECT_EQ(engine == static_cast<regoff_t>(path.size()),
                      regex_matches_whole(&test, path.data(), path.size()))
                << p.dialect << " " << pattern << " on " << path;
        }
        regfree(&test.pattern);
        free(test.tail);
    }
}

// The bound counts every opening of a group in the dialect's spelling, and a closing
// one only before the first bracket expression, where a parenthesis may be ordinary.
TEST(RegexTest, GroupNestingBound) {
    const struct {
        const char *dialect;
        const char *pattern;
        size_t bound;
    } cases[] = {
        {"", "\\(\\(a\\)\\)\\(b\\)", 2},
        {"", "((a))", 0}, // ordinary characters in this dialect
        {"posix-extended", "((a))(b)", 2},
        {"posix-extended", "\\(\\(a\\)\\)", 0},
        {"posix-extended", "\\\\((a))", 2}, // an escaped backslash, then groups
        {"", "\\\\(a", 0},
        {"posix-extended", ")(a)", 1}, // an unmatched ")" closes nothing
        // After a bracket expression closings no longer count: the ")" of "[)]" is
        // ordinary, and the bound cannot be lowered by it.
        {"posix-extended", "([)](a", 2},
        {"posix-extended", "[a](b)(c)", 2},
        {"awk", "[\\]](a)", 1},
        {"posix-extended", "(a\\", 1},
    };
    for (const auto &c : cases) {
        const std::string pattern = c.pattern;
        EXPECT_EQ(c.bound,
                  regex_group_nesting_bound(pattern.data(), pattern.size(), flags_of(c.dialect)))
            << c.dialect << " " << pattern;
    }
}

TEST(RegexTest, SuccessRateFollowsTheSpecialCharacters) {
    EXPECT_EQ(0.8f, regex_success_rate(".*"));
    EXPECT_EQ(0.8f, regex_success_rate("a?"));
    EXPECT_EQ(0.8f, regex_success_rate("[ab]"));
    EXPECT_EQ(0.8f, regex_success_rate("a\\.c"));
    EXPECT_EQ(0.1f, regex_success_rate("src/main\\(c\\)"));
    EXPECT_EQ(0.1f, regex_success_rate("a+"));
}

} // namespace
