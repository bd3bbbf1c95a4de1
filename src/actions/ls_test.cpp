/*
 * Checks the listing line and the name escapes by capturing what they write in a memory stream and
 * comparing whole strings, so a change in spacing fails as surely as a wrong value. Most lines
 * come from a made-up stat record and a fixed "now", with UTC as the time zone, so they do not
 * depend on the clock or on real files. Two tests do use the system: one looks up the names of
 * user and group 0, and the other makes a symbolic link in a temporary directory.
 */
#include "actions/ls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What `write` puts on a stream.
template <typename Write> std::string written(Write write) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    write(stream);
    // The buffer and its size are only up to date after a flush or close, so the stream is closed
    // before they are read. The buffer then has to be freed here.
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(PrintEscapedName, EveryByteClass) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain-name.c", "plain-name.c"},
        {"a b", "a\\ b"},
        {"new\nline", "new\\nline"},
        {"\b\r\t\f", "\\b\\r\\t\\f"},
        {"back\\slash", "back\\\\slash"},
        {"say \"hi\"", "say\\ \\\"hi\\\""},
        {"'single'", "'single'"},
        {"\x01\x1b\x7f", "\\001\\033\\177"},
        {"caf\xc3\xa9", "caf\\303\\251"},
        {"\xe9", "\\351"},
        {"\v\a", "\\013\\007"},
        {"!~", "!~"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shown, written([&](FILE *s) { print_escaped_name(c.name.c_str(), s); }))
            << c.name;
}

// 2023-11-14 22:13:20 UTC.
constexpr time_t NOW = 1700000000;
// Ids without an account, listed as numbers.
constexpr uid_t NO_USER = 4000001;
constexpr gid_t NO_GROUP = 4000002;

// Every type gets the same size and 3 blocks, so a 0 or a blank in an expected line comes from the
// file type and not from the input.
struct stat status_of(mode_t mode, time_t mtime) {
    struct stat st = {};
    st.st_ino = 42;
    st.st_mode = mode;
    st.st_nlink = 1;
    st.st_uid = NO_USER;
    st.st_gid = NO_GROUP;
    st.st_size = 1234;
    st.st_blocks = 3;
    st.st_mtim.tv_sec = mtime;
    return st;
}

std::string line_of(const char *name, const struct stat &st, int block_size = 1024,
                    bool literal = false) {
    return written([&](FILE *s) {
        write_listing_line(name, AT_FDCWD, name, &st, NOW, block_size, literal, s);
    });
}

class ListingLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Dates are printed in local time. With UTC the value of NOW reads 22:13 on every machine,
        // and tzset makes the new setting take effect before localtime_r is called.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_F(ListingLine, FieldsAndWidths) {
    EXPECT_EQ("    42    2 -rw-r--r--   1 4000001  4000002      1234 Nov 14 22:13 a\\ b\n",
              line_of("a b", status_of(S_IFREG | 0644, NOW)));
    // 512-byte units; wider values widen their fields.
    struct stat big = status_of(S_IFDIR | 0755, NOW);
    // Eight digits in a 6-column field: the line grows and no digit is lost. The same goes for the
    // blocks, links and size below.
    big.st_ino = 12345678;
    big.st_blocks = 200000;
    big.st_nlink = 1234;
    big.st_size = 123456789012;
    EXPECT_EQ("12345678 200000 drwxr-xr-x 1234 4000001  4000002  123456789012 Nov 14 22:13 d\n",
              line_of("d", big, 512));
    // Devices: no size, no usage; a FIFO has a size but no usage.
    EXPECT_EQ("    42    0 crw-r--r--   1 4000001  4000002           Nov 14 22:13 tty\n",
              line_of("tty", status_of(S_IFCHR | 0644, NOW)));
    EXPECT_EQ("    42    0 brw-r--r--   1 4000001  4000002           Nov 14 22:13 sda\n",
              line_of("sda", status_of(S_IFBLK | 0644, NOW)));
    EXPECT_EQ("    42    0 prw-r--r--   1 4000001  4000002      1234 Nov 14 22:13 p\n",
              line_of("p", status_of(S_IFIFO | 0644, NOW)));
    // The name unchanged when control characters pass.
    EXPECT_EQ("    42    2 -rw-r--r--   1 4000001  4000002      1234 Nov 14 22:13 a\nb\n",
              line_of("a\nb", status_of(S_IFREG | 0644, NOW), 1024, true));
}

TEST_F(ListingLine, AccountNames) {
    // Looked up instead of written as "root", since the names belong to the system running the
    // test.
    const struct passwd *pw = getpwuid(0);
    const struct group *gr = getgrgid(0);
    ASSERT_NE(nullptr, pw);
    ASSERT_NE(nullptr, gr);
    struct stat st = status_of(S_IFREG | 0600, NOW);
    st.st_uid = 0;
    st.st_gid = 0;
    char owner[64];
    // Builds the two account columns independently of the code under test: each left-aligned in 8
    // columns and followed by a space.
    snprintf(owner, sizeof owner, "%-8s %-8s ", pw->pw_name, gr->gr_name);
    EXPECT_EQ(std::string("    42    2 -rw-------   1 ") + owner + "    1234 Nov 14 22:13 f\n",
              line_of("f", st));
}

TEST_F(ListingLine, RecentDatesBetweenHalfAYearBeforeAndAnHourAfter) {
    const struct {
        time_t mtime;
        const char *date;
    } cases[] = {
        {NOW - 100 * 86400, "Aug  6 22:13"},
        {NOW - 15552000, "May 18 22:13"}, // exactly 180 days before
        {NOW - 15552001, "May 18  2023"},
        {NOW - 200 * 86400, "Apr 28  2023"},
        {NOW + 3600, "Nov 14 23:13"},
        {NOW + 3601, "Nov 14  2023"},
        {INT64_MAX, " 9223372036854775807"}, // localtime fails: the seconds
        {INT64_MIN, "-9223372036854775808"}, // wider than the 12 columns
    };
    for (const auto &c : cases) {
        const std::string line = line_of("f", status_of(S_IFREG | 0644, c.mtime));
        // Only the end of the line is compared. The leading space before the largest value is the
        // separator after the size: its 19 digits already overflow the 12 columns, so no padding
        // is added.
        const std::string expected = std::string(c.date) + " f\n";
        EXPECT_EQ(expected, line.substr(line.size() - expected.size())) << c.mtime;
    }
}

TEST_F(ListingLine, LinkTargetsWholeAndEscaped) {
    char dir[] = "/tmp/ls_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    // 353 bytes, with a space in the middle to show that the target is escaped as well as read in
    // full.
    const std::string target = std::string(150, 'x') + " y/" + std::string(200, 'z');
    ASSERT_EQ(0, symlinkat(target.c_str(), dir_fd, "link"));
    // The record is made up, so its size of 1234 differs from the real target length; the target
    // must still come out whole.
    const struct stat st = status_of(S_IFLNK | 0777, NOW);
    // The shown name and the access name differ on purpose: "d/link" is only printed, while "link"
    // is what exists relative to dir_fd.
    const std::string line = written(
        [&](FILE *s) { write_listing_line("d/link", dir_fd, "link", &st, NOW, 1024, false, s); });
    EXPECT_EQ("    42    0 lrwxrwxrwx   1 4000001  4000002      1234 Nov 14 22:13 d/link -> " +
                  std::string(150, 'x') + "\\ y/" + std::string(200, 'z') + "\n",
              line);
    // A target that cannot be read: no arrow (the reader reports it).
    const std::string unreadable = written(
        [&](FILE *s) { write_listing_line("d/gone", dir_fd, "gone", &st, NOW, 1024, false, s); });
    EXPECT_EQ("    42    0 lrwxrwxrwx   1 4000001  4000002      1234 Nov 14 22:13 d/gone\n",
              unreadable);
    // rmdir needs an empty directory, so the link goes first.
    unlinkat(dir_fd, "link", 0);
    close(dir_fd);
    rmdir(dir);
}

} // namespace
