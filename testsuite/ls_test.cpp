// The long listing: -ls and -fls.
#include "harness.h"
#include "requirements.h"
#include "trace.h"

#include <ctime>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Pads numbers on the left for expected_line and never cuts them: "12" at width 6 gets four
// spaces, while a seven-digit inode number keeps all its digits and widens the line. Testing the
// length first also keeps the unsigned subtraction from wrapping.
std::string right(const std::string &text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The counterpart for owner and group names: "root" at width 8 gets four spaces after it, and a
// longer name is kept whole.
std::string left(const std::string &text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The listing's date column for `when` as the program would show it in UTC.
std::string date_of(time_t when, bool recent) {
    struct tm tm;
    gmtime_r(&when, &tm);
    char text[64];
    // Both forms are twelve characters wide, as in "Jan  1 00:00" and "Jan  1  1970": %e pads the
    // day with a space, and two spaces precede the year.
    strftime(text, sizeof text, recent ? "%b %e %H:%M" : "%b %e  %Y", &tm);
    return text;
}

// The line -ls writes for the file at `path` whose name is shown as `shown`.
std::string expected_line(const std::string &path, const std::string &shown, bool recent,
                          int block_size = 1024) {
    // Read at the time of the call, so a test must set owner and times before asking for the line.
    const struct stat st = status_of(path);
    // Null for an id without an account; the number is then shown in place of the name.
    const struct passwd *pw = getpwuid(st.st_uid);
    const struct group *gr = getgrgid(st.st_gid);
    const bool usage = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    // st_blocks counts 512-byte blocks and the result is rounded up: 9 blocks are 4608 bytes,
    // which makes 5 units of 1024 or 9 of 512. Links and devices show 0.
    const uintmax_t units =
        usage ? (static_cast<uintmax_t>(st.st_blocks) * 512 + block_size - 1) / block_size : 0;
    // Ten characters and the terminating null; the first is always replaced below.
    char mode[11] = "?---------";
    mode[0] = S_ISDIR(st.st_mode)   ? 'd'
              : S_ISLNK(st.st_mode) ? 'l'
              : S_ISCHR(st.st_mode) ? 'c'
              : S_ISBLK(st.st_mode) ? 'b'
                                    : '-';
    const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    const char *letters = "rwxrwxrwx";
    // The mask moves from the owner's read bit down to the others' execute bit. Mode 0644 sets
    // positions 0, 1, 3 and 6, giving "rw-r--r--".
    for (int i = 0; i < 9; i++)
        if (st.st_mode & (0400 >> i))
            mode[1 + i] = letters[i];
    // Ends without a newline, which the callers add.
    return right(std::to_string(st.st_ino), 6) + " " + right(std::to_string(units), 4) + " " +
           mode + " " + right(std::to_string(st.st_nlink), 3) + " " +
           left(pw ? pw->pw_name : std::to_string(st.st_uid), 8) + " " +
           left(gr ? gr->gr_name : std::to_string(st.st_gid), 8) + " " +
           (device ? std::string(8, ' ') : right(std::to_string(st.st_size), 8)) + " " +
           date_of(st.st_mtime, recent) + " " + shown;
}

} // namespace

TEST(Ls, NamesAreEscaped) {
    TempTree t;
    // Bytes outside ASCII are escaped one at a time in octal: the two bytes c3 a9 become \303\251.
    // Spaces, double quotes and backslashes get a backslash, single quotes stay as they are.
    const struct {
        std::string name, shown;
    } cases[] = {
        {"with space", "with\\ space"},   {"new\nline", "new\\nline"},
        {"back\\slash", "back\\\\slash"}, {"\"quoted\" 'single'", "\\\"quoted\\\"\\ 'single'"},
        {"caf\xc3\xa9", "caf\\303\\251"}, {"tab\tcr\rdel\x7f", "tab\\tcr\\rdel\\177"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        t.file("d/" + c.name, "xyz", 0644);
        // The same on a terminal: the escapes do not depend on the destination.
        for (bool tty : {false, true})
            EXPECT_RAN(dirquest({"d/" + c.name, "-ls"}, in(t, {.output_tty = tty})),
                       expected_line(t.path("d/") + c.name, "d/" + c.shown, true) + "\n", "", 0);
    }
}

TEST(Ls, RecentDatesShowTheTimeOthersTheYear) {
    TempTree t;
    const time_t now = time(nullptr);
    // Times are set relative to now. 15552000 seconds are 180 days; ahead of now, half an hour
    // still counts as recent and two hours do not.
    const struct {
        const char *name;
        time_t mtime;
        bool recent;
    } cases[] = {
        {"f100", now - 100 * 86400, true},
        // The program starts after this test: a minute's margin inside the bound.
        {"f180", now - 15552000 + 60, true},
        {"f200", now - 200 * 86400, false},
        {"soon", now + 1800, true},
        {"later", now + 2 * 3600, false},
        {"epoch", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        t.file(c.name);
        t.set_times(c.name, c.mtime, c.mtime);
        EXPECT_RAN(dirquest({c.name, "-ls"}, in(t)),
                   expected_line(t.path(c.name), c.name, c.recent) + "\n", "", 0);
    }
}

TEST(Ls, OwnersWithoutAccounts) {
    REQUIRE_ROOT("gives a file to ids without accounts");
    TempTree t;
    t.file("f", std::string(5000, 'x'));
    ASSERT_EQ(0, lchown(t.path("f").c_str(), 4000001, 4000002));
    const std::string line = expected_line(t.path("f"), "f", true);
    // Checks the expectation itself: had the ids belonged to accounts, names would stand here.
    // Seven digits padded to eight, plus the separator, give the two spaces.
    EXPECT_NE(std::string::npos, line.find(" 4000001  4000002  ")) << line;
    EXPECT_RAN(dirquest({"f", "-ls"}, in(t)), line + "\n", "", 0);
}

TEST(Ls, BlockUnitsAndOutputErrors) {
    TempTree t;
    t.file("f", std::string(5000, 'x'));
    // POSIXLY_CORRECT halves the unit: eight 512-byte blocks count as 8 here and as 4 by default.
    EXPECT_RAN(dirquest({"f", "-ls"}, in(t, with_env({"POSIXLY_CORRECT=1"}))),
               expected_line(t.path("f"), "f", true, 512) + "\n", "", 0);

    // A device: no disk usage and nine spaces for the size.
    const time_t now = time(nullptr), mtime = status_of("/dev/null").st_mtime;
    // The test does not control this device's time, so it works out which date form applies, from
    // 180 days back to an hour ahead.
    const bool recent = now - 15552000 <= mtime && mtime <= now + 3600;
    EXPECT_RAN(dirquest({"/dev/null", "-ls"}),
               expected_line("/dev/null", "/dev/null", recent) + "\n", "", 0);
}

TEST(Ls, LinksShowTheirWholeTarget) {
    TempTree t;
    // 323 characters in all, pointing at nothing: the listing needs only the link itself. The
    // space near the end shows that targets are escaped like names.
    const std::string target = std::string(160, 'a') + "/" + std::string(160, 'b') + " c";
    t.symlink("long", target);
    t.symlink("plain", "long");
    EXPECT_RAN(
        dirquest({"long", "-ls"}, in(t)),
        expected_line(t.path("long"),
                      "long -> " + std::string(160, 'a') + "/" + std::string(160, 'b') + "\\ c",
                      true) +
            "\n",
        "", 0);
    // The arrow gives the link's own target, not the end of the chain.
    EXPECT_RAN(dirquest({"plain", "-ls"}, in(t)),
               expected_line(t.path("plain"), "plain -> long", true) + "\n", "", 0);
}

TEST(Ls, Destinations) {
    TempTree t;
    t.file("a/b");
    // Built before the runs. `out` is created beside `a` and not in it, so neither the times nor
    // the contents of `a` change.
    const std::string listing = expected_line(t.path("a"), "a", true) + "\n" +
                                expected_line(t.path("a/b"), "a/b", true) + "\n";
    EXPECT_RAN_SORTED(dirquest({"a", "-fls", "out"}, in(t)), "", "", 0);
    EXPECT_EQ(sorted_lines(listing), sorted_lines(contents(t.path("out"))));
    EXPECT_RAN_SORTED(dirquest({"a", "-fls", "/dev/stderr"}, in(t)), "", listing, 0);
    // Both actions write to the same stream, so each line is expected twice.
    EXPECT_RAN_SORTED(dirquest({"a", "-fls", "/dev/stdout", "-ls"}, in(t)), listing + listing, "",
                      0);
    EXPECT_RAN(dirquest({"a", "-fls"}, in(t)), "", diag("missing argument to `-fls'"), 1);
    EXPECT_RAN(dirquest({"a", "-ls"}, in(t, {.output_file = "/dev/full"})), "",
               diag("write error: No space left on device"), 1);
}

// The account databases are asked once per distinct owner and group, not per file:
// ten times the files with the same owners open them no more often.
TEST(Ls, OneAccountLookupPerOwner) {
    REQUIRE_ROOT("gives files to ids without accounts");
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const uid_t owners[] = {0, 4000001, 4000003};
    // Owners are dealt out in turn: each has 2 files in the small tree and 20 in the large one.
    for (const auto &[tree, files] : {std::pair{"small", 6}, std::pair{"large", 60}})
        for (int i = 0; i < files; i++) {
            const std::string name = std::string(tree) + "/f" + std::to_string(i);
            t.file(name);
            ASSERT_EQ(0, lchown(t.path(name).c_str(), owners[i % 3], owners[i % 3]));
        }
    for (const char *database : {"/etc/passwd", "/etc/group"}) {
        SCOPED_TRACE(database);
        Result small, large;
        const int few = count_traced_calls(t, "open,openat", {"small", "-ls"}, &small, database);
        const int many = count_traced_calls(t, "open,openat", {"large", "-ls"}, &large, database);
        EXPECT_EQ(0, small.status) << small.err;
        EXPECT_EQ(0, large.status) << large.err;
        // Sixty files and the directory itself: the large tree was listed in full.
        EXPECT_EQ(61, std::count(large.out.begin(), large.out.end(), '\n'));
        // Without this, two counts of zero would pass as equal.
        EXPECT_GE(few, 1);
        EXPECT_EQ(few, many);
    }
}
