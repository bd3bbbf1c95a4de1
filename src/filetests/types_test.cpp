/*
 * Checks the mode compiler, the reading of -perm words and the type letters through tables of
 * texts with their expected results. `compile_and_apply` joins `compile_mode` and
 * `apply_mode_changes` and frees the list between cases, so most mode rows exercise the two
 * together. Nearly every row gives a file and a directory result, because X and the kept set-id
 * bits make them differ. The predicates and the parse functions are not called.
 */
#include "filetests/types.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// When `valid` is false both modes are 0, in the rows and in what the helper returns, so refused
// texts go through the same three comparisons as accepted ones.
struct Masks {
    bool valid;
    mode_t file, dir;
};

// What a mode text makes of an empty mode, for a file and for a directory.
Masks compile_and_apply(const char *text, mode_t start = 0) {
    ModeChange *changes = compile_mode(text);
    if (changes == nullptr)
        return {false, 0, 0};
    // One list serves both calls, which works because applying takes it as const and leaves it
    // unchanged.
    Masks m = {true, apply_mode_changes(start, false, 0, changes),
               apply_mode_changes(start, true, 0, changes)};
    free(changes);
    return m;
}

// "u+rw,g+u-w" goes 0600, then 0660 as the group copies the user, then 0640 as the second operator
// still applies to the group. An operator alone is a valid text, user letters alone are not.
TEST(CompileMode, OctalAndSymbolicTexts) {
    const struct {
        const char *text;
        Masks expected;
    } cases[] = {
        {"644", {true, 0644, 0644}},
        {"0", {true, 0, 0}},
        {"7777", {true, 07777, 07777}},
        {"0007777", {true, 07777, 07777}},
        {"4755", {true, 04755, 04755}},
        {"u+x", {true, 0100, 0100}},
        {"a=r", {true, 0444, 0444}},
        {"=r", {true, 0444, 0444}},
        {"+w", {true, 0222, 0222}},
        {"u=rwx,g=u", {true, 0770, 0770}},
        {"u=rw,o=u", {true, 0606, 0606}},
        {"u+rw,g+u-w", {true, 0640, 0640}},
        {"ug+rw", {true, 0660, 0660}},
        {"go=x", {true, 0011, 0011}},
        {"u+s", {true, 04000, 04000}},
        {"g+s", {true, 02000, 02000}},
        {"+s", {true, 06000, 06000}},
        {"o+t", {true, 01000, 01000}},
        {"+t", {true, 01000, 01000}},
        {"u=", {true, 0, 0}},
        {"+", {true, 0, 0}},
        {"u+r+w-r", {true, 0200, 0200}},
        // X: execute for directories, and for files that already have some.
        {"u=X", {true, 0, 0100}},
        {"a+X", {true, 0, 0111}},
        {"u+x,a+X", {true, 0111, 0111}},
        {"a-r", {true, 0, 0}},
        // Invalid texts.
        {"", {false, 0, 0}},
        {"8", {false, 0, 0}},
        {"10000", {false, 0, 0}},
        {"64a", {false, 0, 0}},
        {"u+z", {false, 0, 0}},
        {"u", {false, 0, 0}},
        {"u+x,", {false, 0, 0}},
        {",u+x", {false, 0, 0}},
        {"u+x,,g+x", {false, 0, 0}},
        {"u=go", {false, 0, 0}},
        {"ua", {false, 0, 0}},
        {"+022", {false, 0, 0}},
        {"x", {false, 0, 0}},
        {"u+x g+x", {false, 0, 0}},
    };
    for (const auto &c : cases) {
        // Starts from an empty mode, so a removal such as "a-r" shows 0 and the X rows get execute
        // only from a directory or an earlier clause.
        const Masks m = compile_and_apply(c.text);
        EXPECT_EQ(c.expected.valid, m.valid) << '"' << c.text << '"';
        EXPECT_EQ(c.expected.file, m.file) << std::oct << '"' << c.text << '"';
        EXPECT_EQ(c.expected.dir, m.dir) << std::oct << '"' << c.text << '"';
    }
}

// With a starting mode, as chmod would use the changes: copying, X on an
// executable, and the set-id bits a directory keeps unless a change names them.
TEST(ApplyModeChanges, FromAStartingMode) {
    const struct {
        const char *text;
        mode_t start;
        mode_t file, dir;
    } cases[] = {
        {"g=u", 0750, 0770, 0770},      {"o=g", 0751, 0755, 0755},    {"u=o", 0107, 0707, 0707},
        {"a+X", 0100, 0111, 0111},      {"a+X", 0600, 0600, 0711},    {"u-s", 06755, 02755, 02755},
        {"644", 06755, 0644, 06644},    {"=", 02755, 0, 02000},       {"g=rx", 02700, 0750, 02750},
        {"g=rxs", 02700, 02750, 02750}, {"o-x", 07777, 07776, 07776},
    };
    for (const auto &c : cases) {
        // In "u-s" on 06755 the change names only set-user-id, so that bit goes even from a
        // directory and 02755 remains. "=" on 02755 names nothing: the file drops to 0 and the
        // directory keeps 02000.
        const Masks m = compile_and_apply(c.text, c.start);
        // Stops at a text that fails to compile, before its zero masks are compared with the
        // expected modes.
        ASSERT_TRUE(m.valid) << c.text;
        EXPECT_EQ(c.file, m.file) << std::oct << c.text << " on " << c.start;
        EXPECT_EQ(c.dir, m.dir) << std::oct << c.text << " on " << c.start;
    }
}

// +rw has no user letters, so 022 trims it to 0644. u+x has them, skips the umask and adds 0100,
// which makes 0744.
TEST(ApplyModeChanges, UmaskLimitsChangesWithoutUserLetters) {
    ModeChange *changes = compile_mode("+rw,u+x");
    // Has to end the test on null, because the next call reads the list at once.
    ASSERT_NE(nullptr, changes);
    EXPECT_EQ(0744u, apply_mode_changes(0, false, 022, changes));
    free(changes);
}

// "+w" gives the same result with `posix` on or off because it compiles as a symbolic mode. "+022"
// does not, so it is read like "/022" or refused under POSIX rules.
TEST(ReadPermArgument, PrefixesKindsAndRates) {
    const struct {
        const char *word;
        bool posix;
        PermArgError error;
        PermKind kind;
        mode_t file, dir;
        float rate;
        bool warn;
    } cases[] = {
        {"644", false, PERM_ARG_OK, PERM_EXACTLY, 0644, 0644, 0.01f, false},
        {"-644", false, PERM_ARG_OK, PERM_ALL_OF, 0644, 0644, 0.2f, false},
        {"/022", false, PERM_ARG_OK, PERM_ANY_OF, 022, 022, 0.3f, false},
        {"+w", false, PERM_ARG_OK, PERM_EXACTLY, 0222, 0222, 0.1f, false},
        {"+w", true, PERM_ARG_OK, PERM_EXACTLY, 0222, 0222, 0.1f, false},
        {"+022", false, PERM_ARG_OK, PERM_ANY_OF, 022, 022, 0.3f, false},
        {"-u=X", false, PERM_ARG_OK, PERM_ALL_OF, 0, 0100, 0.2f, false},
        {"/u+X", false, PERM_ARG_OK, PERM_ANY_OF, 0, 0100, 0.3f, false},
        // Empty masks after a slash: warned about, and every file matches.
        {"/000", false, PERM_ARG_OK, PERM_ALL_OF, 0, 0, 0.9986f, true},
        {"/u-w", false, PERM_ARG_OK, PERM_ALL_OF, 0, 0, 0.9986f, true},
        {"+000", false, PERM_ARG_OK, PERM_ANY_OF, 0, 0, 0.3f, false},
        {"-000", false, PERM_ARG_OK, PERM_ALL_OF, 0, 0, 0.2f, false},
        {"/022", true, PERM_ARG_POSIX, PERM_EXACTLY, 0, 0, 0, false},
        {"/", true, PERM_ARG_POSIX, PERM_EXACTLY, 0, 0, 0, false},
        {"+022", true, PERM_ARG_POSIX, PERM_EXACTLY, 0, 0, 0, false},
        {"/", false, PERM_ARG_INVALID, PERM_EXACTLY, 0, 0, 0, false},
        {"-", false, PERM_ARG_INVALID, PERM_EXACTLY, 0, 0, 0, false},
        {"+8", false, PERM_ARG_INVALID, PERM_EXACTLY, 0, 0, 0, false},
        {"", false, PERM_ARG_INVALID, PERM_EXACTLY, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        // Fresh outputs for each row keep one case's kind, masks or warning from showing up in the
        // next.
        PermissionTest test{};
        float rate = 0;
        bool warn = false;
        ASSERT_EQ(c.error, read_perm_argument(c.word, c.posix, &test, &rate, &warn))
            << '"' << c.word << '"';
        // A refused word promises no masks or rate, so the remaining columns of those rows are not
        // compared.
        if (c.error != PERM_ARG_OK)
            continue;
        EXPECT_EQ(c.kind, test.kind) << c.word;
        EXPECT_EQ(c.file, test.mode_file) << std::oct << c.word;
        EXPECT_EQ(c.dir, test.mode_dir) << std::oct << c.word;
        // Allows a few units in the last place, while the masks and kinds above must be equal.
        EXPECT_FLOAT_EQ(c.rate, rate) << c.word;
        EXPECT_EQ(c.warn, warn) << c.word;
    }
}

// Goes from letter to bits and back, which fails if the table and the switch in the code under
// test disagree on one of the seven letters.
TEST(TypeLetters, EachLetterAndBack) {
    const std::string letters = "bcdpfls";
    for (char letter : letters) {
        const mode_t bits = type_mode_of_letter(letter);
        ASSERT_NE(0u, bits) << letter;
        // The added 0644 shows that permission bits do not disturb the lookup.
        EXPECT_EQ(letter, type_letter_of_mode(bits | 0644)) << letter;
    }
    // Fixed numbers tie two letters to the Linux type values, which the round trip alone would not
    // notice.
    EXPECT_EQ(0x6000u, type_mode_of_letter('b'));
    EXPECT_EQ(0xA000u, type_mode_of_letter('l'));
    // Letters without a type give 0, and a mode without type bits gives 'U'. The lookup is
    // case-sensitive: 'd' is a type and 'D' is not.
    EXPECT_EQ(0u, type_mode_of_letter('D'));
    EXPECT_EQ(0u, type_mode_of_letter('\0'));
    EXPECT_EQ('U', type_letter_of_mode(0));
}

} // namespace
