/*
 * Checks the output helpers through what a caller sees: the bytes they produce and the descriptors
 * they return. The cleaning tests pass a string through cleaned, which edits its own copy, and
 * compare it with a table. The name-writing test catches the output in a memory stream, once as
 * for a terminal and once as for a file. The last test frees descriptor 0 to see which number a
 * newly opened stream gets.
 */
#include "actions/output.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "locale_scope.h"
#include "requirements.h"
#include <string>
#include <unistd.h>

namespace {

std::string cleaned(std::string text) {
    // The replacement is done in place and may shorten the text, so the result is cut to the
    // returned length.
    size_t length = replace_unprintable(text.data(), text.size());
    EXPECT_LE(length, text.size());
    text.resize(length);
    return text;
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(ReplaceUnprintable, SingleByteLocaleKeepsTheLength) {
    // No locale is set here, so the two bytes of the accented letter count singly and give two
    // question marks.
    const Case cases[] = {
        {"plain name", "plain name"},
        {"new\nline", "new?line"},
        {"\t\x01\x7f", "???"},
        {"caf\xc3\xa9", "caf??"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, cleaned(c.text)) << c.text;
}

TEST(ReplaceUnprintable, MultibyteLocaleWorksOnCharacters) {
    REQUIRE_LOCALE("C.UTF-8");
    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    const Case cases[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // printable two-byte character kept
        {"a\nb", "a?b"},                // ASCII control character
        {"x\xc2\x85y", "x?y"},          // two-byte control character: one '?'
        {"bad\xff\xfe", "bad??"},       // each invalid byte becomes '?'
        {"tail\xe2\x82", "tail?"},      // incomplete character at the end
        {"\xe2\x82\xac"
         "\xe2\x82",
         "\xe2\x82\xac?"}, // complete, then incomplete
        {"\xc3(", "?("},   // invalid lead followed by ASCII
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, cleaned(c.text)) << c.text;
}

std::string written(bool to_terminal, const char *format, const std::string &text) {
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    write_quoted_name(stream, to_terminal, &default_quoting_options, format, text.c_str());
    // The memory stream settles data and size when it is closed, so both are read after this; the
    // buffer is then the caller's to free.
    fclose(stream);
    std::string result(data, size);
    free(data);
    return result;
}

TEST(WriteQuotedName, CleansOnlyForATerminalWhateverTheLength) {
    // The lengths lie on both sides of 8192, with three more bytes added to each name.
    for (size_t length : {0ul, 10ul, 8190ul, 8191ul, 8192ul, 20000ul}) {
        const std::string text = std::string(length, 'a') + "\tb\n";
        const std::string clean = std::string(length, 'a') + "?b?";
        EXPECT_EQ(clean + "\n", written(true, "%s\n", text)) << length;
        EXPECT_EQ(text + "\n", written(false, "%s\n", text)) << length;
        EXPECT_EQ("<" + clean + ">", written(true, "<%s>", text)) << length;
    }
}

TEST(OpenStreamSafely, NeverReturnsAStandardDescriptor) {
    char path[] = "/tmp/output_test.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    close(0); // the lowest free descriptor is now 0
    FILE *stream = open_stream_safely(path, "w");
    const int got = stream ? fileno(stream) : -1;
    // Descriptor 0 is put back before the first assertion that could leave the test early.
    const int restored = dup2(saved_stdin, 0);
    close(saved_stdin);
    ASSERT_EQ(0, restored);
    ASSERT_NE(nullptr, stream);
    EXPECT_GE(got, 3);
    fclose(stream);

    // Cleared so that ENOENT can only come from the call below.
    errno = 0;
    EXPECT_EQ(nullptr, open_stream_safely("/nonexistent/dir/file", "w"));
    EXPECT_EQ(ENOENT, errno);
    unlink(path);
}

} // namespace
