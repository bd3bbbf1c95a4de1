/*
 * Checks the base name cutter, the link reader and the starting rates through their public
 * functions. The first and last tests are tables of cases; the link test works on real links in a
 * temporary directory that it removes at the end.
 */
#include "filetests/names.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Builds the string from pointer and length, because the name may be followed by slashes.
std::string base_of(const char *path) {
    size_t length;
    const char *base = base_name_for_match(path, &length);
    return std::string(base, length);
}

TEST(BaseName, LastComponentWithoutTrailingSlashes) {
    const struct {
        const char *path;
        const char *base;
    } cases[] = {
        {"", ""},        {"/", "/"},         {"//", "//"},
        {"///", "/"},    {"////", "/"},      {".", "."},
        {"./x", "x"},    {"a/b/", "b"},      {"dir//", "dir"},
        {"/usr", "usr"}, {"//usr//", "usr"}, {"a//b", "b"},
        {"foo/", "foo"}, {"a/b/c", "c"},     {".hidden.c", ".hidden.c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.base, base_of(c.path)) << '"' << c.path << '"';
}

// Around 256 and 512 the reader must decide whether a full buffer means a cut target; 4000 bytes
// takes five reads, up to a buffer of 4096.
TEST(ReadLinkTarget, ReadsLongTargetsWhole) {
    char dir[] = "/tmp/names_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    // No link at all: the failure is reported and nothing is returned.
    EXPECT_EQ(nullptr, read_link_target("link", dir_fd, "link"));
    // Lengths around the growth steps of the reader's buffer.
    for (size_t length : {1ul, 255ul, 256ul, 257ul, 300ul, 511ul, 512ul, 4000ul}) {
        const std::string target(length, 'x');
        ASSERT_EQ(0, symlinkat(target.c_str(), dir_fd, "link"));
        char *read = read_link_target("link", dir_fd, "link");
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(target, read);
        free(read);
        // The next round creates the same name, which symlinkat refuses while it exists.
        unlinkat(dir_fd, "link", 0);
    }
    close(dir_fd);
    rmdir(dir);
}

} // namespace

// Both wildcard states are tried for both kinds, and the empty pattern counts as plain.
TEST(PatternSuccessRate, WildcardsAndLinkTargets) {
    const struct {
        const char *pattern;
        bool link_target;
        float rate;
    } cases[] = {
        {"x.c", false, 0.1f}, {"*.c", false, 0.8f}, {"a?c", false, 0.8f},    {"[ab]", false, 0.8f},
        {"a.b", false, 0.1f}, {"", false, 0.1f},    {"target", true, 0.01f}, {"*tar", true, 0.08f},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rate, pattern_success_rate(c.pattern, c.link_target)) << c.pattern;
}
