// The search for "{}" that does not match inside a multibyte character.
#include "buildcmd/substring.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>

#include "locale_scope.h"
#include "remove_tree.h"
#include "requirements.h"

namespace {

// Offset of the first "{}" in `text`, or -1.
long find_braces(const std::string &text) {
    const char *found = find_in_characters(text.data(), text.size(), "{}", 2);
    return found == nullptr ? -1 : found - text.data();
}

TEST(FindInCharacters, SingleByteAndUtf8Locales) {
    const struct {
        std::string text;
        long at;
    } cases[] = {
        {"{}", 0},
        {"x{}y", 1},
        {"{{}}", 1},
        {"{ }", -1},
        {"}{", -1},
        {"", -1},
        {"{", -1},
        {"ab{}{}", 2},
        {"\xc3\xa9{}", 2},
        {"\xff{}", 1},
        {"\xc3{}", 1}, // invalid bytes count singly
        {std::string("a\0{}", 4), 2},
    };
    REQUIRE_LOCALE("C.UTF-8");
    for (const char *locale : {"C", "C.UTF-8"}) {
        LocaleScope scope(locale);
        ASSERT_TRUE(scope.ok()) << locale;
        for (const auto &c : cases)
            EXPECT_EQ(c.at, find_braces(c.text)) << locale << ": " << c.text;
    }
}

// In BIG5 the second byte of a character may be '{' (0x7B) or '}' (0x7D).
TEST(FindInCharacters, TrailingBytesOfBig5CharactersAreNotBraces) {
    char dir[] = "/tmp/dq-locale-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string command =
        std::string("localedef -f BIG5 -i zh_TW ") + dir + "/zh_TW.BIG5 >/dev/null 2>&1";
    if (system(command.c_str()) != 0) {
        remove_tree(AT_FDCWD, dir);
        GTEST_SKIP() << "no BIG5 locale can be made here (apt-get install locales)";
    }
    setenv("LOCPATH", dir, 1);
    {
        LocaleScope scope("zh_TW.BIG5");
        ASSERT_TRUE(scope.ok());
        EXPECT_EQ(-1, find_braces("\xa4{}"));     // U+5EFE then '}'
        EXPECT_EQ(-1, find_braces("\xa4{\xa4}")); // two characters
        EXPECT_EQ(2, find_braces("\xa4{{}"));     // the pattern after the character
        EXPECT_EQ(0, find_braces("{}\xa4{"));
    }
    unsetenv("LOCPATH");
    remove_tree(AT_FDCWD, dir);
}

} // namespace
