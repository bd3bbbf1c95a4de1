/*
 * Checks the quoting functions by rendering short texts and comparing them byte for byte with the
 * expected form. Most cases go through render, which calls quote_buffer twice, while the slot
 * tests call quote_n_style and quote_colon and look at how long their results live. Multibyte text
 * is tried both in the C locale, where its bytes become octal escapes, and in C.UTF-8, where
 * printable characters stay whole.
 */
#include "text/quote.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>

#include "locale_scope.h"
#include "requirements.h"
#include <string>

namespace {

// Renders by the two-pass use of quote_buffer: a first call without a buffer measures, a second
// one fills a buffer of that size. Of `extra` only the set of extra characters counts, since its
// style is replaced by `style`.
std::string render(QuotingStyle style, const std::string &text,
                   const QuotingOptions *extra = nullptr) {
    QuotingOptions options = extra ? *extra : QuotingOptions{style, {}};
    options.style = style;
    size_t needed = quote_buffer(nullptr, 0, text.data(), text.size(), &options);
    // One byte more than the rendering needs, for the NUL; the '#' filler makes a NUL that was not
    // written show up in the check below.
    std::string out(needed + 1, '#');
    EXPECT_EQ(needed, quote_buffer(out.data(), out.size(), text.data(), text.size(), &options));
    EXPECT_EQ('\0', out[needed]);
    out.resize(needed);
    return out;
}

// Both members are std::string so that a text can hold a NUL byte, as the three-byte "a\0b" does.
struct Case {
    std::string text;
    std::string expected;
};

// Only the closing quote is escaped, not the opening backquote. Control bytes with no letter
// escape become three octal digits, so 0x7f gives \177.
TEST(Quote, LocaleStyleEscapes) {
    const Case cases[] = {
        {"plain name.c", "`plain name.c'"},
        {"foo'bar", "`foo\\'bar'"},
        {"a\tb", "`a\\tb'"},
        {"\a\b\f\n\r\v", "`\\a\\b\\f\\n\\r\\v'"},
        {"back\\slash", "`back\\\\slash'"},
        {"\x01", "`\\001'"},
        {"\x7f", "`\\177'"},
        {"`grave\"", "``grave\"'"},
        {std::string("a\0b", 3), "`a\\000b'"},
        {"caf\xc3\xa9", "`caf\\303\\251'"}, // the C locale has no multibyte characters
        {"", "`'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, render(locale_quoting_style, c.text)) << c.text;
}

TEST(Quote, LiteralStyleAndColonLeaveTextAlone) {
    const std::string text = "a:b\tc\x01\x7f'\\\n";
    EXPECT_EQ(text, render(literal_quoting_style, text));
    EXPECT_STREQ(text.c_str(), quote_n_style(0, literal_quoting_style, text.c_str()));
    EXPECT_STREQ("dir:with:colons", quote_colon("dir:with:colons"));
}

TEST(Quote, ExtraSetGetsBackslash) {
    QuotingOptions options = {locale_quoting_style, {}};
    // The set is 256 bits in 32-bit words: ':' is 58, so this sets bit 26 of word 1.
    options.quote_these_too[':' / 32] |= 1u << (':' % 32);
    EXPECT_EQ("`a\\:b'", render(locale_quoting_style, "a:b", &options));
}

// The always-quoting shell style cannot escape an apostrophe inside single quotes, so it closes
// the quotes, adds \' and opens them again: it's becomes 'it'\''s'.
TEST(Quote, UnusedStyles) {
    const struct {
        QuotingStyle style;
        std::string text, expected;
    } cases[] = {
        {shell_quoting_style, "it's\n", "it's\n"},
        {shell_always_quoting_style, "it's", "'it'\\''s'"},
        {c_quoting_style, "say \"hi\"\t", "\"say \\\"hi\\\"\\t\""},
        {escape_quoting_style, "a b\x01'", "a b\\001'"},
        {clocale_quoting_style, "x\"", "\"x\\\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, render(c.style, c.text)) << c.style;
}

TEST(Quote, ShortBufferTruncatesAndReportsFullLength) {
    char buf[4] = {'#', '#', '#', '#'};
    QuotingOptions options = {locale_quoting_style, {}};
    // The full rendering is `a\'bc', 7 bytes. The 4-byte buffer takes the first four of them, and
    // the result is still 7, which tells the caller how much room to provide.
    EXPECT_EQ(7u, quote_buffer(buf, sizeof buf, "a'bc", QUOTE_NUL_TERMINATED, &options));
    EXPECT_EQ(std::string("`a\\'", 4), std::string(buf, 4)); // no room for the NUL
    // Seven bytes and the NUL fit exactly.
    char exact[8];
    EXPECT_EQ(7u, quote_buffer(exact, sizeof exact, "a'bc", QUOTE_NUL_TERMINATED, &options));
    EXPECT_STREQ("`a\\'bc'", exact);
    // Null options mean the literal style, which adds no quotes: 3 bytes for abc.
    EXPECT_EQ(3u, quote_buffer(nullptr, 0, "abc", QUOTE_NUL_TERMINATED, nullptr));
}

TEST(Quote, SlotZeroGrowsAndIsReused) {
    const std::string long_name(5000, 'n');
    const char *grown = quote_n_style(0, locale_quoting_style, long_name.c_str());
    // The long result is compared before slot 0 is used again, because the next call overwrites
    // it.
    EXPECT_EQ("`" + long_name + "'", grown);
    const char *again = quote_n_style(0, locale_quoting_style, "short");
    // Both are char pointers, so this compares addresses: the shorter text reuses the memory the
    // longer one was given.
    EXPECT_EQ(grown, again);
    EXPECT_STREQ("`short'", again);
}

TEST(Quote, SlotsCoexistInOneMessage) {
    const char *first = quote_n_style(0, locale_quoting_style, "k");
    const char *second = quote_n_style(1, locale_quoting_style, "-size");
    // The temporary string is gone after this statement, so the check of `far` below also shows
    // that the slot holds its own copy.
    const char *far = quote_n_style(7, locale_quoting_style, std::string(300, 'z').c_str());
    EXPECT_STREQ("`k'", first); // still valid after the slot table grew
    EXPECT_STREQ("`-size'", second);
    EXPECT_EQ("`" + std::string(300, 'z') + "'", far);
}

// A valid printable character passes through unchanged, while the bytes of an invalid, incomplete
// or unprintable one are each escaped in octal. Decoding resumes right after a bad byte, as the
// case of 0xff before a valid letter shows.
TEST(Quote, Utf8Locale) {
    REQUIRE_LOCALE("C.UTF-8");
    LocaleScope scope("C.UTF-8");
    ASSERT_TRUE(scope.ok());
    const Case cases[] = {
        {"caf\xc3\xa9", "`caf\xc3\xa9'"},       // valid accented letter
        {"caf\xe9", "`caf\\351'"},              // invalid byte
        {"\xff\xc3\xa9", "`\\377\xc3\xa9'"},    // invalid, then valid again
        {"end\xe2\x82", "`end\\342\\202'"},     // incomplete at the end
        {"nel\xc2\x85", "`nel\\302\\205'"},     // valid but unprintable
        {"\xe2\x82\xac'", "`\xe2\x82\xac\\''"}, // euro sign, then an apostrophe
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, render(locale_quoting_style, c.text)) << c.text;
}

TEST(Quote, ErrnoPreserved) {
    REQUIRE_LOCALE("C.UTF-8");
    LocaleScope scope("C.UTF-8");
    ASSERT_TRUE(scope.ok());
    // A long text ending in an invalid byte and a cut-off sequence takes the rendering through
    // slot growth and failed character conversion, both of which could change errno.
    const std::string long_invalid = std::string(1000, 'x') + "\xff\xc3";
    errno = EACCES;
    quote_n_style(2, locale_quoting_style, long_invalid.c_str());
    EXPECT_EQ(EACCES, errno);
    char small[2];
    quote_buffer(small, sizeof small, "\xe9", QUOTE_NUL_TERMINATED, nullptr);
    quote_colon(long_invalid.c_str());
    EXPECT_EQ(EACCES, errno);
}

TEST(QuoteDeathTest, NegativeSlotAborts) {
    // The call runs in a child process, so the abort does not end the test program; the empty
    // pattern accepts whatever it prints.
    EXPECT_DEATH(quote_n_style(-1, locale_quoting_style, "x"), "");
}

} // namespace
