// The print actions and their destinations: -print, -print0, -fprint, -fprint0.
#include "harness.h"
#include "requirements.h"

#include <sys/stat.h>

using namespace e2e;

TEST(Print, NulTerminatedNames) {
    TempTree t;
    t.file("a/b");
    EXPECT_RAN(dirquest({"a", "-print0"}, in(t)), std::string("a\0a/b\0", 6), "", 0);
    EXPECT_RAN(dirquest({"a", "-fprint0", "out"}, in(t)), "", "", 0);
    EXPECT_EQ(std::string("a\0a/b\0", 6), contents(t.path("out")));
}

TEST(Print, ExplicitPrintsRepeatAndSuppressTheDefault) {
    TempTree t;
    t.file("a/b");
    EXPECT_RAN(dirquest({"a", "-print", "-print"}, in(t)), "a\na\na/b\na/b\n", "", 0);
    EXPECT_RAN(dirquest({"a", "-fprint", "out"}, in(t)), "", "", 0);
    EXPECT_EQ("a\na/b\n", contents(t.path("out")));
}

TEST(Print, DestinationsAreCreatedBeforeTheWalk) {
    TempTree t;
    t.file("keep", "old contents");
    // No file is ever printed, yet both are created or truncated.
    EXPECT_RAN(dirquest({"missing", "-fprint", "new", "-fprint0", "keep"}, in(t)), "",
               DQ + ": `missing': No such file or directory\n", 1);
    EXPECT_TRUE(exists(t.path("new")));
    EXPECT_EQ("", contents(t.path("new")));
    EXPECT_EQ("", contents(t.path("keep")));
}

// The destinations are opened once the whole command line is accepted: one that is
// refused, wherever its fault stands, neither truncates nor creates any of them.
TEST(Print, RefusedCommandLineChangesNoFile) {
    TempTree t;
    t.file("a/b");
    t.file("keep", "old contents");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"a", "-fprintf", "keep", "100%"}, "error: % at end of format string"},
        {{"a", "-fls", "new", "-fprintf", "keep", "%99999999999p"},
         "error: width or precision too large in `%99999999999p'"},
        {{"a", "-fprint", "keep", "-fprint0", "new", "-nosuch"}, "unknown predicate `-nosuch'"},
        {{"a", "-fprint", "keep", "-fprint", "new", "-newer", "missing"},
         "`missing': No such file or directory"},
        {{"a", "-fprint0", "keep", "-delete", "-prune"},
         "The -delete action atomatically turns on -depth, but -prune does nothing when -depth "
         "is in effect.  If you want to carry on anyway, just explicitly use the -depth option."},
    };
    for (const auto &c : cases) {
        EXPECT_RAN(dirquest(c.args, in(t)), "", diag(c.err), 1);
        EXPECT_EQ("old contents", contents(t.path("keep")));
        EXPECT_FALSE(exists(t.path("new")));
    }
}

// A test of the command line that names a destination sees the file as it was
// before the run: here older than a/b, which is then written into it.
TEST(Print, TestNamingADestinationSeesItBeforeTheRun) {
    TempTree t;
    t.file("a/b");
    t.file("out", "old contents");
    t.set_times("out", 946684800, 946684800); // 2000-01-01
    EXPECT_RAN(dirquest({"a/b", "-fprint", "out", "-newer", "out"}, in(t)), "", "", 0);
    EXPECT_EQ("a/b\n", contents(t.path("out")));
}

TEST(Print, SameFileTwiceWritesThroughTwoStreamsFromTheStart) {
    TempTree t;
    t.file("a/b");
    EXPECT_RAN(dirquest({"a", "-fprint", "out", "-fprint", "out"}, in(t)), "", "", 0);
    EXPECT_EQ("a\na/b\n", contents(t.path("out")));
}

TEST(Print, ReservedNamesAreTheStandardStreams) {
    TempTree t;
    t.file("a/b");
    EXPECT_RAN(dirquest({"a", "-fprint", "/dev/stdout"}, in(t)), "a\na/b\n", "", 0);
    EXPECT_RAN(dirquest({"a", "-fprint", "/dev/stderr"}, in(t)), "", "a\na/b\n", 0);
    EXPECT_RAN(dirquest({"a", "-fprint0", "/dev/stderr", "-print"}, in(t)), "a\na/b\n",
               std::string("a\0a/b\0", 6), 0);
}

TEST(Print, UnopenableDestinationStopsBeforeTheWalk) {
    TempTree t;
    t.file("a/b");
    t.dir("ro", 0555);
    EXPECT_RAN(dirquest({"a", "-print", "-fprint", "ro/out"}, in(t, {.unprivileged = true})), "",
               DQ + ": `ro/out': Permission denied\n", 1);
    EXPECT_RAN(dirquest({"a", "-print", "-fprint", "nodir/out"}, in(t)), "",
               DQ + ": `nodir/out': No such file or directory\n", 1);
}

TEST(Print, ControlCharactersOnATerminalOnly) {
    TempTree t;
    t.file("d/new\nline");
    t.file("d/bell\x07");
    t.file("d/tab\t");
    auto tty = dirquest({"d", "-mindepth", "1"}, in(t, {.output_tty = true}));
    EXPECT_RAN_SORTED(tty, "d/new?line\nd/bell?\nd/tab?\n", "", 0);
    auto pipe = dirquest({"d", "-name", "new*"}, in(t));
    EXPECT_RAN(pipe, "d/new\nline\n", "", 0);
    // -print0 writes the bytes as they are, terminal or not.
    auto raw = dirquest({"d", "-name", "bell*", "-print0"}, in(t, {.output_tty = true}));
    EXPECT_RAN(raw, std::string("d/bell\x07\0", 8), "", 0);
}

TEST(Print, MultibyteNamesOnATerminal) {
    REQUIRE_LOCALE("C.UTF-8");
    TempTree t;
    t.file("d/caf\xc3\xa9");
    t.file("d/x\xc2\x85y");
    t.file("d/cut\xe2\x82");
    auto r = dirquest({"d", "-mindepth", "1"},
                      with_env({"LC_ALL=C.UTF-8"}, in(t, {.output_tty = true})));
    EXPECT_RAN_SORTED(r, "d/caf\xc3\xa9\nd/x?y\nd/cut?\n", "", 0);
}

TEST(Print, FullDeviceAtExit) {
    TempTree t;
    t.file("a/b");
    // Lost output on standard output is reported once, by the exit check, with the
    // reason the failed write gave, however many destinations write there.
    const std::string lost = DQ + ": write error: No space left on device\n";
    expect_cases(
        {{{"a"}, "", lost, 1},
         {{"a", "-print0"}, "", lost, 1},
         {{"a", "-fprint", "/dev/stdout"}, "", lost, 1},
         {{"a", "-fprint", "/dev/stdout", "-print", "-fprint0", "/dev/stdout"}, "", lost, 1},
         {{"a", "-print", "-quit"}, "", lost, 1}},
        in(t, {.output_file = "/dev/full"}));
    // A named destination on a full device is reported when it is closed.
    EXPECT_RAN(dirquest({"a", "-fprint", "/dev/full"}, in(t)), "",
               DQ + ": `/dev/full': No space left on device\n", 1);
}

TEST(Print, NamedDestinationWhenStandardOutputIsClosed) {
    TempTree t;
    t.file("a/b");
    // Nothing written to the closed standard output: no loss to report.
    EXPECT_RAN(dirquest({"a", "-fprint", "out"}, in(t, {.close_stdout = true})), "", "", 0);
    EXPECT_EQ("a\na/b\n", contents(t.path("out")));
    // The file must not have taken descriptor 1, or what -print wrote would land in it.
    EXPECT_RAN(dirquest({"a", "-print", "-fprint", "out"}, in(t, {.close_stdout = true})), "",
               DQ + ": write error: Bad file descriptor\n", 1);
    EXPECT_EQ("a\na/b\n", contents(t.path("out")));
}
