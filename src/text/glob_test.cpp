#include "text/glob.h"

#include <cstdlib>
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "locale_scope.h"
#include "requirements.h"

namespace {

struct Case {
    const char *pattern;
    const char *string;
    int flags;
};

// Each answer is fnmatch's in the locale: ASCII cases (answered in the C locale) and
// those the locale decides (a multibyte character is one character for `?`, brackets,
// case folding, bytes that are no character).
const Case cases[] = {
    {"*.c", "main.c", 0},
    {"*.c", "main.h", 0},
    {"f?o", "foo", 0},
    {"\\*", "*", 0},
    {"\\*", "x", 0},
    {"a\\", "a\\", 0},
    {"*", ".hidden", FNM_PERIOD},
    {"a*/b", "a/x/b", FNM_PATHNAME},
    {"?", "\xc3\xa9", 0},
    {"??", "\xc3\xa9", 0},
    {"caf?", "caf\xc3\xa9", 0},
    {"*\xc3\xa9", "caf\xc3\xa9", 0},
    {"[a-z]*", "abc", 0},
    {"[[:alpha:]]", "\xc3\xa9", 0},
    {"A*", "abc", FNM_CASEFOLD},
    {"?", "\xff", 0},
    {"*", "\xff\xfe", 0},
};

void expect_fnmatch_answers() {
    for (const Case &c : cases)
        EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags) == 0,
                  glob_matches(c.pattern, c.string, c.flags))
            << c.pattern << " " << c.string << " " << c.flags;
}

} // namespace

TEST(Glob, AnswersAsFnmatchInAMultibyteLocale) {
    REQUIRE_LOCALE("C.UTF-8");
    LocaleScope scope("C.UTF-8");
    ASSERT_TRUE(scope.ok());
    expect_fnmatch_answers();
    // The one-character pattern matches the two bytes of one character here.
    EXPECT_TRUE(glob_matches("?", "\xc3\xa9", 0));
    // The calling thread's locale is its own again after a match in the C locale.
    EXPECT_TRUE(glob_matches("*.c", "a.c", 0));
    EXPECT_GT(MB_CUR_MAX, 1u);
}

TEST(Glob, AnswersAsFnmatchInTheCLocale) {
    expect_fnmatch_answers();
}
