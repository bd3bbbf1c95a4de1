// Formatted output: -printf and -fprintf, their directives, escapes and destinations.
#include "harness.h"
#include "requirements.h"
#include "trace.h"

#include <algorithm>
#include <ctime>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

std::string num(uintmax_t n) {
    return std::to_string(n);
}

// `seconds` shifted by `offset` into the ctime style with ten fraction digits.
std::string ctime_style(time_t seconds, long nanos, long offset) {
    const time_t shifted = seconds + offset;
    struct tm tm;
    gmtime_r(&shifted, &tm);
    char text[64];
    strftime(text, sizeof text, "%a %b %e %H:%M:%S", &tm);
    char fraction[16];
    snprintf(fraction, sizeof fraction, ".%09ld0", nanos);
    return text + std::string(fraction) + " " + num(static_cast<uintmax_t>(tm.tm_year + 1900));
}

// A time as %T@ shows it: seconds since the epoch and ten fraction digits.
std::string epoch_text(struct timespec when) {
    char fraction[16];
    snprintf(fraction, sizeof fraction, ".%09ld0", when.tv_nsec);
    return std::to_string(when.tv_sec) + fraction;
}

// 2020-09-13 12:26:40 and 2023-11-14 22:13:20 UTC.
constexpr time_t ATIME = 1600000000, MTIME = 1700000000;
constexpr long IST = 5 * 3600 + 1800; // IST-5:30 is five and a half hours ahead

class Printf : public ::testing::Test {
  protected:
    TempTree t;
    void SetUp() override {
        t.file("top/sub/file.txt", "hello world", 0640);
        t.set_times("top/sub/file.txt", ATIME, MTIME);
        t.symlink("top/sub/link", "file.txt");
        t.symlink("top/sub/dangling", "nowhere");
        t.symlink("top/sub/loop", "loop");
    }
    // The words that print `format` for the one entry `rel` below the start point top.
    std::vector<std::string> printing(const std::string &rel) const {
        return {"top", "-path", "top/" + rel, "-printf"};
    }
};

TEST_F(Printf, EveryDirectiveFromTheFilesOwnStatus) {
    const struct stat st = status_of(t.path("top/sub/file.txt"));
    const std::string user = getpwuid(st.st_uid)->pw_name;
    const std::string group = getgrgid(st.st_gid)->gr_name;
    const uintmax_t blocks = static_cast<uintmax_t>(st.st_blocks);
    char sparse[32];
    snprintf(sparse, sizeof sparse, "%g", static_cast<double>(st.st_blocks) * 512 / 11);

    expect_outputs(
        {
            {{"%p"}, "top/sub/file.txt"},
            {{"%f|%h|%H|%P|%d"}, "file.txt|top/sub|top|sub/file.txt|2"},
            {{"[%-20p][%12f][%.3p][%5d][%-3d]"},
             "[top/sub/file.txt    ][    file.txt][top][    2][2  ]"},
            {{"%s %b %k %S"}, "11 " + num(blocks) + " " + num((blocks + 1) / 2) + " " + sparse},
            {{"%m %#m %05m %M"}, "640 0640 00640 -rw-r-----"},
            {{"%n %i %D"}, "1 " + num(st.st_ino) + " " + num(st.st_dev)},
            {{"%u %g %U %G"}, user + " " + group + " " + num(st.st_uid) + " " + num(st.st_gid)},
            {{"[%-6u][%6U]"},
             "[" + user + std::string(6 - std::min<size_t>(6, user.size()), ' ') + "][" +
                 std::string(6 - num(st.st_uid).size(), ' ') + num(st.st_uid) + "]"},
            {{"%y %Y"}, "f f"},
            {{"%a|%t"}, ctime_style(ATIME, 0, 0) + "|" + ctime_style(MTIME, 0, 0)},
            {{"%c"}, ctime_style(st.st_ctim.tv_sec, st.st_ctim.tv_nsec, 0)},
            {{"%C@|%A@"}, epoch_text(st.st_ctim) + "|" + epoch_text(st.st_atim)},
            {{"%TS|%T@|%TY|%T+|%Tk|%AD|%AT"},
             "20.0000000000|1700000000.0000000000|2023|2023-11-14+22:13:20.0000000000|22|"
             "09/13/20|12:26:40.0000000000"},
            {{"[%8TY][%-4Tm]"}, "[    2023][11  ]"},
            {{"%%|a\\tb\\101\\0c\\\\|\\n"}, std::string("%|a\tbA\0c\\|\n", 11)},
        },
        in(t), Order::Exact, printing("sub/file.txt"));
}

// %m keeps the set-id and sticky bits, which %M shows in the execute positions.
TEST_F(Printf, SetIdAndStickyBits) {
    t.file("modes/setuid", "", 04755);
    t.file("modes/setgid", "", 02755);
    t.dir("modes/sticky", 01777);
    t.file("modes/all", "", 07000);
    t.file("modes/every", "", 07777);
    EXPECT_RAN_SORTED(dirquest({"modes", "-mindepth", "1", "-printf", "%f %m %#m %M\n"}, in(t)),
                      "all 7000 07000 ---S--S--T\n"
                      "every 7777 07777 -rwsrwsrwt\n"
                      "setgid 2755 02755 -rwxr-sr-x\n"
                      "setuid 4755 04755 -rwsr-xr-x\n"
                      "sticky 1777 01777 drwxrwxrwt\n",
                      "", 0);
}

TEST_F(Printf, TimesInAZoneAheadOfUtc) {
    expect_outputs(
        {
            {{"%t"}, ctime_style(MTIME, 0, IST)},
            {{"%T+|%TH:%TM|%AT|%T@|%TZ"},
             "2023-11-15+03:43:20.0000000000|03:43|17:56:40.0000000000|1700000000.0000000000|IST"},
        },
        with_env({"TZ=IST-5:30"}, in(t)), Order::Exact, printing("sub/file.txt"));
}

TEST_F(Printf, TypeLettersAndTargetsPerEntry) {
    const std::string long_target = std::string(200, 'a') + "/" + std::string(200, 'b');
    t.symlink("top/long", long_target);
    t.fifo("top/fifo");
    t.symlink("top/through_file", "sub/file.txt/x");
    const std::vector<std::string> args = {"top", "-printf", "%p %y %Y [%l]\n"};
    EXPECT_RAN_SORTED(dirquest(args, in(t)),
                      "top d d []\n"
                      "top/fifo p p []\n"
                      "top/long l N [" +
                          long_target +
                          "]\n"
                          "top/sub d d []\n"
                          "top/sub/dangling l N [nowhere]\n"
                          "top/sub/file.txt f f []\n"
                          "top/sub/link l f [file.txt]\n"
                          "top/sub/loop l L [loop]\n"
                          "top/through_file l N [sub/file.txt/x]\n",
                      "", 0);
    // Following links, the link's own status is read for %Y.
    EXPECT_RAN(dirquest({"-L", "top/sub/link", "-printf", "%y %Y\n"}, in(t)), "f f\n", "", 0);
}

// Only regular files and directories count their blocks; an empty file is not
// sparse (no division by its zero size).
TEST_F(Printf, BlockCountsAndSparsenessOfFilesWithoutData) {
    t.symlink("top/long", std::string(300, 'x')); // a target kept in a block of its own
    t.file("top/empty");
    for (const char *path : {"top/long", "/dev/null"}) {
        SCOPED_TRACE(path);
        EXPECT_RAN(dirquest({path, "-printf", "%b %k\n"}, in(t)), "0 0\n", "", 0);
    }
    if (status_of(t.path("top/empty")).st_blocks == 0) {
        EXPECT_RAN(dirquest({"top/empty", "-printf", "%s %S %b\n"}, in(t)), "0 1 0\n", "", 0);
    }
}

// %Y of a link whose target's status cannot be read for another reason than its
// absence or a loop: "?" and a message, the exit status unchanged.
TEST_F(Printf, ReferentTypeThatCannotBeReadIsAQuestionMark) {
    t.file("locked/inside");
    t.symlink("top/into", "../locked/inside");
    t.give_to_unprivileged();
    t.chmod("locked", 0);
    EXPECT_RAN(dirquest({"top/into", "-printf", "%y %Y\n"}, in(t, {.unprivileged = true})), "l ?\n",
               diag("`top/into': Permission denied"), 0);
}

TEST_F(Printf, PathPiecesOfStartPointsAndOddPaths) {
    t.file("x/y/z");
    expect_outputs(
        {
            {{"x", "-printf", "[%H|%P|%h|%f|%d]\n"}, "[x||.|x|0]\n[x|y|x|y|1]\n[x|y/z|x/y|z|2]\n"},
            {{"x/", "-maxdepth", "0", "-printf", "[%H|%P|%h|%f]\n"}, "[x/||x|x/]\n"},
            {{"./x/y/", "-mindepth", "1", "-printf", "[%H|%P|%h|%f]\n"}, "[./x/y/|z|./x/y|z]\n"},
        },
        in(t));
    EXPECT_RAN(dirquest({"/", "-maxdepth", "0", "-printf", "[%h|%f|%P]\n"}), "[|/|]\n", "", 0);
}

TEST_F(Printf, HaltEscapeEndsTheLineAndTheFormat) {
    EXPECT_RAN(dirquest({"top/sub/file.txt", "-printf", "%p\\c%s\\q%z\n"}, in(t)),
               "top/sub/file.txt", "", 0);
    // Every file gets the text before \c, and nothing more.
    const Result r = dirquest({"top/sub", "-printf", "<%f>\\c\n"}, in(t));
    EXPECT_RAN(r, r.out, "", 0);
    std::vector<std::string> pieces;
    for (size_t at = 0, end; (end = r.out.find('>', at)) != std::string::npos; at = end + 1)
        pieces.push_back(r.out.substr(at, end + 1 - at));
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ((std::vector<std::string>{"<dangling>", "<file.txt>", "<link>", "<loop>", "<sub>"}),
              pieces)
        << r.out;
}

TEST_F(Printf, UnfinishedOrOversizedDirectivesStopTheRun) {
    expect_cases(
        {
            {{"top", "-printf", "100%"}, "", diag("error: % at end of format string"), 1},
            // printf takes no width or precision above INT_MAX.
            {{"top", "-printf", "%99999999999p|\n"},
             "",
             diag("error: width or precision too large in `%99999999999p'"),
             1},
            {{"top", "-printf", "%p %.2147483648TY"},
             "",
             diag("error: width or precision too large in `%.2147483648TY'"),
             1},
            // At INT_MAX the field is written, even after literal text.
            {{"top", "-maxdepth", "0", "-printf", "%.2147483647p|\n"}, "top|\n", "", 0},
            {{"top", "-maxdepth", "0", "-fprintf", "/dev/null", "x%2147483647p"}, "", "", 0},
            {{"top", "-printf", "%p %5"}, "", diag("error: %5 at end of format string"), 1},
            {{"top", "-printf", "%-#.7"}, "", diag("error: %-#.7 at end of format string"), 1},
            {{"top", "-printf"}, "", diag("missing argument to `-printf'"), 1},
            {{"top", "-fprintf", "out"}, "", diag("missing argument to `-fprintf'"), 1},
        },
        in(t));
}

TEST_F(Printf, UnknownEscapesAndDirectivesWarnOnceAndPrintLiterally) {
    // Two files, each printed with the literal text; the warnings come once, while
    // the command line is read.
    EXPECT_RAN(
        dirquest({"top/sub", "-name", "l*", "-printf", "%z|%5z|\\q|\\", "-printf", "%A"}, in(t)),
        "z|5z|\\q|\\Az|5z|\\q|\\A",
        diag("warning: unrecognized format directive `%z'") +
            diag("warning: unrecognized format directive `%z'") +
            diag("warning: unrecognized escape `\\q'") + diag("warning: unrecognized escape `\\'") +
            diag("warning: unrecognized format directive `%A'"),
        0);
}

TEST_F(Printf, FileSystemTypeAgreesWithFstype) {
    const Result r = dirquest({"top/sub/file.txt", "-printf", "%F"}, in(t));
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_NE("", r.out);
    std::string padded = r.out;
    if (padded.size() < 8)
        padded.insert(0, 8 - padded.size(), ' ');
    EXPECT_RAN(dirquest({"top/sub/file.txt", "-fstype", r.out, "-printf", "[%8F]"}, in(t)),
               "[" + padded + "]", "", 0);
}

TEST_F(Printf, OwnersWithoutAnAccountAreNumbers) {
    REQUIRE_ROOT("gives a file to ids without accounts");
    ASSERT_EQ(0, lchown(t.path("top/sub/file.txt").c_str(), 4000001, 4000002));
    EXPECT_RAN(dirquest({"top/sub/file.txt", "-printf", "%u:%g [%-9u] %U:%G\n"}, in(t)),
               "4000001:4000002 [4000001  ] 4000001:4000002\n", "", 0);
}

TEST_F(Printf, BirthTimeEmptyWhenUnknownButPadded) {
    // Whether the file system records it decides the text; the width always applies.
    const Result r = dirquest({"top/sub/file.txt", "-printf", "[%12BY]"}, in(t));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(14u, r.out.size()) << r.out;
    EXPECT_TRUE(r.out == "[            ]" || r.out.find("20") != std::string::npos) << r.out;
}

TEST(PrintfNames, UnprintableBytesCleanedOnlyOnATerminal) {
    REQUIRE_LOCALE("C.UTF-8");
    TempTree t;
    const std::string name = "a b\nc\\d\"e'f\xe9g";
    t.file(name);
    const std::vector<std::string> args = {name, "-printf", "[%p][%f][%10h]\n"};
    EXPECT_RAN(dirquest(args, in(t)), "[" + name + "][" + name + "][         .]\n", "", 0);
    EXPECT_RAN(dirquest(args, in(t, {.output_tty = true})),
               "[a b?c\\d\"e'f?g][a b?c\\d\"e'f?g][         .]\n", "", 0);
    // In a multibyte locale the stray byte is a '?' too.
    EXPECT_RAN(dirquest(args, in(t, with_env({"LC_ALL=C.UTF-8"}, {.output_tty = true}))),
               "[a b?c\\d\"e'f?g][a b?c\\d\"e'f?g][         .]\n", "", 0);
}

TEST(PrintfDestinations, FilesAndTheStandardStreams) {
    TempTree t;
    t.file("a/b");
    expect_cases(
        {
            {{"a", "-fprintf", "out", "%p\n"}, "", "", 0},
            {{"a", "-fprintf", "/dev/stdout", "<%p>"}, "<a><a/b>", "", 0},
            {{"a", "-fprintf", "/dev/stderr", "<%p>", "-printf", "%f."}, "a.b.", "<a><a/b>", 0},
            {{"a", "-fprintf", "nodir/out", "%p"},
             "",
             diag("`nodir/out': No such file or directory"),
             1},
        },
        in(t));
    EXPECT_EQ("a\na/b\n", contents(t.path("out")));
    // Created even when nothing is written, and before the walk.
    EXPECT_RAN(dirquest({"missing", "-fprintf", "empty", "%p"}, in(t)), "",
               diag("`missing': No such file or directory"), 1);
    EXPECT_EQ("", contents(t.path("empty")));
}

TEST(PrintfDestinations, AFullDeviceIsReportedOnce) {
    TempTree t;
    for (int i = 0; i < 3000; i++)
        t.file("many/f" + std::to_string(i));
    // Far more than one buffer of output, written segment by segment.
    EXPECT_RAN(dirquest({"many", "-fprintf", "/dev/full", "%p %s %p %p\\n"}, in(t)), "",
               diag("`/dev/full': No space left on device"), 1);
    // On standard output the exit check reports the loss, once, with its reason.
    EXPECT_RAN(dirquest({"many", "-printf", "%p %p\\c"}, in(t, {.output_file = "/dev/full"})), "",
               diag("write error: No space left on device"), 1);
}

TEST(PrintfSyscalls, NoStatusCallsForDirectivesThatNeedNoneNoWritePerDirective) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 30, files = 100;
    for (int d = 0; d < dirs; d++)
        for (int f = 0; f < files; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f));
    const int walked_dirs = dirs + 1, entries = walked_dirs + dirs * files;
    const struct {
        std::string format;
        bool status_per_file;
    } cases[] = {
        {"%p %f %h %H %P %d\n", false},
        {"%y %-5y\n", false}, // the directory records give the type
        {"%p %s\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        Result r;
        const int calls = count_traced_calls(t, "%%stat", {"-P", "tree", "-printf", c.format}, &r);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(entries, std::count(r.out.begin(), r.out.end(), '\n'));
        // The walker's one status call per directory and a few at start-up.
        if (c.status_per_file)
            EXPECT_GE(calls, dirs * files);
        else
            EXPECT_LE(calls, walked_dirs + 21);
        // One buffered stream: a write per buffer of output, not per segment or file.
        // One thread (-j1): a sanitized build writes to a pipe of its own as each
        // thread starts.
        const int writes =
            count_traced_calls(t, "write", {"-j1", "-P", "tree", "-printf", c.format}, &r);
        EXPECT_LE(writes, static_cast<int>(r.out.size() / 4096) + 3) << r.out.size() << " bytes";
    }
}

} // namespace
