// The walk as the user sees it: order, depth limits, start points, symbolic links,
// loops and directories that cannot be read or entered.
#include "harness.h"

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

RunOptions unprivileged_in(const TempTree &t) {
    return in(t, RunOptions{.unprivileged = true});
}

// top/f1, top/sub/f2, top/sub/deeper/f3
void make_levels(TempTree &t) {
    t.file("top/f1");
    t.file("top/sub/f2");
    t.file("top/sub/deeper/f3");
}

} // namespace

TEST(WalkOrder, DirectoryBeforeItsContentsUnlessDepth) {
    TempTree t;
    t.file("a/b/c");
    EXPECT_RAN(dirquest({"a"}, in(t)), "a\na/b\na/b/c\n", "", 0);
    EXPECT_RAN(dirquest({"a", "-print"}, in(t)), "a\na/b\na/b/c\n", "", 0);
    EXPECT_RAN(dirquest({"a", "-depth"}, in(t)), "a/b/c\na/b\na\n", "", 0);
}

TEST(WalkOrder, DepthLimits) {
    TempTree t;
    make_levels(t);
    const std::vector<OutputCase> cases = {
        {{"top", "-maxdepth", "0"}, "top\n"},
        {{"top", "-maxdepth", "1"}, "top\ntop/f1\ntop/sub\n"},
        {{"top", "-depth", "-maxdepth", "1"}, "top\ntop/f1\ntop/sub\n"},
        {{"top", "-mindepth", "1", "-maxdepth", "1"}, "top/f1\ntop/sub\n"},
        {{"top", "-mindepth", "2"}, "top/sub/deeper\ntop/sub/deeper/f3\ntop/sub/f2\n"},
        {{"top", "-mindepth", "3", "-depth"}, "top/sub/deeper/f3\n"},
        {{"top", "-mindepth", "2", "-maxdepth", "1"}, ""},
    };
    expect_outputs(cases, in(t), Order::Sorted);
}

TEST(WalkOrder, MaxdepthZeroReadsNoDirectory) {
    TempTree t;
    t.file("locked/f");
    t.chmod("locked", 0);
    EXPECT_RAN(dirquest({"locked", "-maxdepth", "0"}, unprivileged_in(t)), "locked\n", "", 0);
}

TEST(StartPoints, EmptyOneCannotBeSearched) {
    TempTree t;
    t.file("a/y");
    EXPECT_RAN(dirquest({"", "a"}, in(t)), "a\na/y\n",
               DQ + ": cannot search `': No such file or directory\n", 1);
}

TEST(StartPoints, WalkedInCommandLineOrder) {
    TempTree t;
    t.file("b/x");
    t.file("a/y");
    t.file("plain");
    EXPECT_RAN(dirquest({"b", "plain", "a"}, in(t)), "b\nb/x\nplain\na\na/y\n", "", 0);
}

TEST(StartPoints, MissingOneIsReportedAndTheOthersWalked) {
    TempTree t;
    t.file("a/y");
    t.file("b/x");
    EXPECT_RAN(dirquest({"a", "missing", "b"}, in(t)), "a\na/y\nb\nb/x\n",
               DQ + ": `missing': No such file or directory\n", 1);
}

TEST(StartPoints, DefaultIsTheCurrentDirectory) {
    TempTree t;
    t.file("f");
    EXPECT_RAN_SORTED(dirquest({}, in(t)), ".\n./f\n", "", 0);
}

TEST(StartPoints, LoneDashIsAPath) {
    TempTree t;
    EXPECT_RAN(dirquest({"-"}, in(t)), "", DQ + ": `-': No such file or directory\n", 1);
    t.file("-/inside");
    EXPECT_RAN(dirquest({"-"}, in(t)), "-\n-/inside\n", "", 0);
}

TEST(StartPoints, TrailingSlashIsKeptAsTyped) {
    TempTree t;
    t.file("d/x");
    EXPECT_RAN(dirquest({"d/"}, in(t)), "d/\nd/x\n", "", 0);
    EXPECT_RAN(dirquest({"d//"}, in(t)), "d//\nd//x\n", "", 0);
}

TEST(StartPoints, RootSpellings) {
    EXPECT_RAN(dirquest({"/", "-maxdepth", "0"}), "/\n", "", 0);
    EXPECT_RAN(dirquest({"//", "-maxdepth", "0"}), "//\n", "", 0);
    EXPECT_RAN(dirquest({"/", "//", "-maxdepth", "0"}), "/\n//\n", "", 0);
}

// dir/file, dir/sub/inner, dir/to_sub -> sub, dir/dangling -> nowhere
class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        t.file("dir/file");
        t.file("dir/sub/inner");
        t.symlink("dir/to_sub", "sub");
        t.symlink("dir/dangling", "nowhere");
        t.symlink("start", "dir/sub");
    }
    TempTree t;
};

TEST_F(Links, PhysicalFollowsNothing) {
    const std::string all = "dir\ndir/file\ndir/sub\ndir/sub/inner\ndir/to_sub\ndir/dangling\n";
    EXPECT_RAN_SORTED(dirquest({"dir"}, in(t)), all, "", 0);
    EXPECT_RAN_SORTED(dirquest({"-P", "dir"}, in(t)), all, "", 0);
    EXPECT_RAN(dirquest({"-P", "start"}, in(t)), "start\n", "", 0);
    EXPECT_RAN(dirquest({"-P", "dir", "-lname", "nowhere"}, in(t)), "dir/dangling\n", "", 0);
}

TEST_F(Links, LogicalFollowsEveryLink) {
    EXPECT_RAN_SORTED(dirquest({"-L", "dir"}, in(t)),
                      "dir\ndir/file\ndir/sub\ndir/sub/inner\ndir/to_sub\ndir/to_sub/inner\n"
                      "dir/dangling\n",
                      "", 0);
    EXPECT_RAN(dirquest({"-L", "start"}, in(t)), "start\nstart/inner\n", "", 0);
    // A dangling link is evaluated with its own status: it is still a link.
    EXPECT_RAN(dirquest({"-L", "dir", "-lname", "*"}, in(t)), "dir/dangling\n", "", 0);
}

TEST_F(Links, CommandLineOnlyFollowsStartPoints) {
    EXPECT_RAN(dirquest({"-H", "start"}, in(t)), "start\nstart/inner\n", "", 0);
    EXPECT_RAN_SORTED(dirquest({"-H", "dir"}, in(t)),
                      "dir\ndir/file\ndir/sub\ndir/sub/inner\ndir/to_sub\ndir/dangling\n", "", 0);
}

TEST(Loops, LinkToAnAncestorIsReportedAndTheWalkCompleted) {
    TempTree t;
    t.file("top/a/f");
    t.symlink("top/a/up", "..");
    t.file("top/z");
    EXPECT_RAN_SORTED(dirquest({"-L", "top"}, in(t)), "top\ntop/a\ntop/a/f\ntop/z\n",
                      DQ + ": Symbolic link `top/a/up' is part of a loop in the directory "
                           "hierarchy; we have already visited the directory to which it "
                           "points.\n",
                      1);
    // Without following, the link is just a link.
    EXPECT_RAN_SORTED(dirquest({"top"}, in(t)), "top\ntop/a\ntop/a/f\ntop/a/up\ntop/z\n", "", 0);
}

TEST(Loops, LinkToItselfIsReportedAsALoop) {
    TempTree t;
    t.symlink("top/self", "self");
    EXPECT_RAN(dirquest({"-L", "top"}, in(t)), "top\n",
               DQ + ": `top/self': Too many levels of symbolic links\n", 1);
}

TEST(Loops, FileSystemLoopNamesTheAncestor) {
    TempTree t;
    t.file("top/a/f");
    t.dir("top/a/b");
    // top/a/b becomes top/a itself, in a mount namespace of the test's own.
    const std::string bind = "mount --bind top/a top/a/b";
    auto probe = run("/usr/bin/unshare", {"-m", "sh", "-c", bind}, in(t));
    if (probe.status != 0)
        GTEST_SKIP() << "no bind mounts in a private namespace here: " << probe.err;
    auto r = run("/usr/bin/unshare", {"-m", "sh", "-c", bind + " && exec \"$0\" top", DQ}, in(t));
    EXPECT_RAN_SORTED(r, "top\ntop/a\ntop/a/f\n",
                      DQ + ": File system loop detected; `top/a/b' is part of the same file "
                           "system loop as `top/a'.\n",
                      1);
}

TEST(Unreadable, DirectoryIsEvaluatedThenReported) {
    TempTree t;
    t.file("top/locked/secret");
    t.chmod("top/locked", 0);
    const std::string err = DQ + ": `top/locked': Permission denied\n";
    EXPECT_RAN(dirquest({"top"}, unprivileged_in(t)), "top\ntop/locked\n", err, 1);
    // Under -depth it is only reported.
    EXPECT_RAN(dirquest({"top", "-depth"}, unprivileged_in(t)), "top\n", err, 1);
}

TEST(Unreadable, ListableButNotSearchableWithOnlyFiles) {
    TempTree t;
    t.file("top/noexec/f");
    t.chmod("top/noexec", 0444);
    EXPECT_RAN(dirquest({"top"}, unprivileged_in(t)), "top\ntop/noexec\n", "", 0);
}

TEST(Unreadable, ListableButNotSearchableWithSubdirectories) {
    TempTree t;
    t.file("top/noexec/f");
    t.dir("top/noexec/inner");
    t.chmod("top/noexec", 0444);
    EXPECT_RAN(dirquest({"top"}, unprivileged_in(t)), "top\ntop/noexec\n",
               DQ + ": `top/noexec': Permission denied\n", 1);
}

TEST(SearchTrace, ShowsEveryEntryWithItsLevels) {
    TempTree t;
    t.file("d/f");
    auto r = dirquest({"-D", "search", "d", "-maxdepth", "1", "-name", "f"}, in(t));
    EXPECT_RAN(r, "d/f\n",
               "consider_visiting: fts_info=FTS_D , fts_level= 0, prev_depth=-2147483648 "
               "fts_path=`d', fts_accpath=`d'\n"
               "consider_visiting: fts_info=FTS_NSOK, fts_level= 1, prev_depth=0 "
               "fts_path=`d/f', fts_accpath=`f'\n"
               "consider_visiting: fts_info=FTS_DP, fts_level= 0, prev_depth=1 "
               "fts_path=`d', fts_accpath=`d'\n",
               0);
}

namespace {

// Waits until the walk has filled the pipe behind `fifo` (so it is blocked while
// printing), renames `from` to `to`, then reads the pipe to its end.
void move_while_blocked(const std::string &fifo, const std::string &from, const std::string &to) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int queued = 0;
    while (ioctl(fd, FIONREAD, &queued) == 0 && queued < capacity &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    rename(from.c_str(), to.c_str());
    fcntl(fd, F_SETFL, 0);
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

} // namespace

// The walk comes back up to the first 100 levels through the descriptors it keeps,
// wherever they were moved; deeper down it goes up through "..", checked.
TEST(StoppedWalk, DirectoryMovedAwayWhileWalkedIsReported) {
    for (int levels : {1, 105}) {
        SCOPED_TRACE(levels);
        TempTree t;
        std::string sub = "top";
        for (int level = 1; level <= levels; level++)
            sub += "/d";
        sub += "/sub";
        // Far more output from inside sub than the pipe holds.
        const std::string padding(60, 'n');
        for (int i = 0; i < 2000; i++)
            t.file(sub + "/" + padding + std::to_string(i));
        t.fifo("fifo");
        std::thread mover(move_while_blocked, t.path("fifo"), t.path(sub), t.path("top/moved"));
        auto r = dirquest({"top", "-fprint", "fifo"}, in(t));
        mover.join();
        if (levels < 100) {
            EXPECT_RAN(r, "", "", 0);
        } else {
            // Going up from sub now leads to top, not to the directory above sub:
            // the walk cannot go on.
            EXPECT_RAN(r, "", DQ + ": `" + sub + "': No such file or directory\n", 1);
        }
    }
}
