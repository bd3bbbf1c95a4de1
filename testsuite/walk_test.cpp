// The walk as the user sees it: order, depth limits, start points, symbolic links,
// loops and directories that cannot be read or entered.
#include "harness.h"
#include "requirements.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
    REQUIRE_ROOT("mounts in a namespace of its own");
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

// Its files cannot be reached: that is reported whether or not it has
// subdirectories, in every link mode, with or without threads.
TEST(Unreadable, ListableButNotSearchableWithOnlyFiles) {
    TempTree t;
    t.file("top/noexec/f");
    t.chmod("top/noexec", 0444);
    const std::string err = diag("`top/noexec': Permission denied");
    for (const char *mode : {"-P", "-H", "-L"}) {
        expect_cases(
            {
                {{mode, "top"}, "top\ntop/noexec\n", err, 1},
                {{"-j1", mode, "top"}, "top\ntop/noexec\n", err, 1},
                {{mode, "top", "-depth"}, "top\n", err, 1},
                {{"-j1", mode, "top/noexec"}, "top/noexec\n", err, 1},
            },
            unprivileged_in(t));
    }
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

// ---- trees deeper than a path can name, and few descriptors ----

namespace {

// A chain of `depth` directories named `name` below `rel` in the tree, with a file
// "f" in each one (when `files`) and "leaf" in the last; made by descriptor, since
// the paths may be longer than the system accepts. Returns the paths below `rel`,
// in walk order, one per line.
std::string make_deep_chain(const TempTree &t, const std::string &rel, const std::string &name,
                            int depth, bool files) {
    int fd = open(t.path(rel).c_str(), O_RDONLY | O_DIRECTORY);
    std::string lines, path = rel;
    for (int i = 0; i < depth && fd >= 0; i++) {
        if (files) {
            close(openat(fd, "f", O_WRONLY | O_CREAT, 0644));
            lines += path + "/f\n";
        }
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += "/" + name;
        lines += path + "\n";
    }
    close(openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
    close(fd);
    return lines + path + "/leaf\n";
}

// dirquest run with the limit on open files set to `limit`.
Result with_file_limit(int limit, const std::vector<std::string> &args, const RunOptions &opts) {
    std::vector<std::string> sh = {
        "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"", DQ};
    sh.insert(sh.end(), args.begin(), args.end());
    return run("/bin/sh", sh, opts);
}

} // namespace

// Paths of 30,000 bytes: every mode walks the whole tree, reading each status
// relative to the directory it is in.
TEST(DeepTrees, LongerThanAPathCanBeAreWalkedCompletelyInEveryMode) {
    TempTree t;
    t.dir("t");
    const std::string all = "t\n" + make_deep_chain(t, "t", std::string(200, 'n'), 150, true);
    for (const char *mode : {"-P", "-H", "-L"}) {
        SCOPED_TRACE(mode);
        EXPECT_RAN_SORTED(dirquest({mode, "t"}, in(t)), all, "", 0);
    }
}

// The descriptors the walk keeps for its way back up are a saving: with almost none
// free, or most of them taken by output files, the walk still completes.
TEST(DeepTrees, FewFreeDescriptorsStillWalkEverything) {
    TempTree t;
    t.dir("t");
    const std::string all = "t\n" + make_deep_chain(t, "t", "d", 150, true);
    EXPECT_RAN_SORTED(with_file_limit(6, {"t"}, in(t)), all, "", 0);
    EXPECT_RAN_SORTED(with_file_limit(6, {"-L", "t"}, in(t)), all, "", 0);

    t.dir("chain");
    const std::string chain = make_deep_chain(t, "chain", "d", 20000, false);
    const std::string leaf = chain.substr(chain.rfind('\n', chain.size() - 2) + 1);
    std::vector<std::string> args = {"chain", "-name", "leaf"};
    for (int i = 0; i < 45; i++) {
        args.push_back("-fprint");
        args.push_back("out" + std::to_string(i));
    }
    EXPECT_RAN(with_file_limit(64, args, in(t)), "", "", 0);
    for (int i : {0, 44})
        EXPECT_EQ(leaf, contents(t.path("out" + std::to_string(i)))) << i;
}

namespace {

// The deepest directory of a chain made by make_deep_chain, opened step by step.
int open_chain_end(const TempTree &t, const std::string &rel, const std::string &name, int depth) {
    int fd = open(t.path(rel).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; i++) {
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    return fd;
}

// Waits until the walk has filled the pipe behind `fifo`, removes the empty
// directory `gone` in `dir_fd`, then reads the pipe to its end.
void remove_while_blocked(const std::string &fifo, int dir_fd, const char *gone) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int queued = 0;
    while (ioctl(fd, FIONREAD, &queued) == 0 && queued < capacity &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    unlinkat(dir_fd, gone, AT_REMOVEDIR);
    fcntl(fd, F_SETFL, 0);
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

} // namespace

// A directory removed after it was listed and examined, before it is read. The walk
// is held up while it prints the directory's name, a line longer than the pipe and
// the stream's buffer together. Both ways of reaching it: under -xdev directories
// are examined by name and opened only to be read (the open finds nothing); without
// it the descriptor taken when it was examined is read, and reads as removed. The
// walk reads it itself (-j1): read ahead, it would be listed before it was gone.
TEST(ChangingTree, DirectoryGoneBeforeItIsReadIsQuietOnlyWhenRacesAreIgnored) {
    const std::string name(250, 'n');
    const int depth = 400;
    for (const auto &[ignore, xdev] : {std::pair{false, true}, std::pair{true, true},
                                       std::pair{false, false}, std::pair{true, false}}) {
        SCOPED_TRACE(std::string(ignore ? "-ignore_readdir_race" : "") + (xdev ? " -xdev" : ""));
        TempTree t;
        t.dir("t");
        const std::string lines = make_deep_chain(t, "t", name, depth, false);
        const std::string leaf = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
        const std::string gone = leaf.substr(0, leaf.size() - strlen("leaf\n")) + "gone";
        const int end = open_chain_end(t, "t", name, depth);
        ASSERT_GE(end, 0);
        ASSERT_EQ(0, mkdirat(end, "gone", 0755));
        t.fifo("fifo");
        std::thread remover(remove_while_blocked, t.path("fifo"), end, "gone");
        std::vector<std::string> args = {"-j1", "t", "-name", "gone", "-fprint", "fifo"};
        if (xdev)
            args.insert(args.begin() + 2, "-xdev");
        if (ignore)
            args.insert(args.begin() + 2, "-ignore_readdir_race");
        auto r = dirquest(args, in(t));
        remover.join();
        close(end);
        if (ignore)
            EXPECT_RAN(r, "", "", 0);
        else
            EXPECT_RAN(r, "", DQ + ": `" + gone + "': No such file or directory\n", 1);
    }
}

// A link whose status cannot be read, followed, is still a name in its directory:
// one that leads nowhere (no target, or a file that is not a directory on the way)
// has its own status; one whose target is out of reach is evaluated without status,
// and only a test that needs it reports why. The same with or without threads.
TEST(LinkStatus, ThatCannotBeReadIsStillEvaluated) {
    TempTree t;
    t.file("lx/reg");
    t.symlink("lx/l_enotdir", "reg/x");
    t.file("locked/x");
    // No search permission even for its owner: out of reach whoever runs the tests.
    t.chmod("locked", 0);
    t.symlink("denied/inside_locked", "../locked/x");
    t.symlink("long/overlong", std::string(300, 'x'));
    const std::string denied = diag("`denied/inside_locked': Permission denied");
    const std::vector<Case> cases = {
        {{"-L", "lx", "-name", "l_*"}, "lx/l_enotdir\n", "", 0},
        {{"-L", "lx", "-type", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-L", "lx", "-xtype", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-L", "lx/l_enotdir", "-type", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-H", "lx/l_enotdir", "-type", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-H", "lx", "-xtype", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-P", "lx", "-xtype", "l"}, "lx/l_enotdir\n", "", 0},
        {{"-L", "denied"}, "denied\ndenied/inside_locked\n", "", 0},
        {{"-L", "denied", "-type", "l"}, "", denied, 1},
        {{"-L", "denied", "-name", "*_*", "-size", "-1k"}, "", denied, 1},
        {{"-L", "long", "-name", "overlong"}, "long/overlong\n", "", 0},
        {{"-L", "long", "-name", "overlong", "-links", "1"},
         "",
         diag("`long/overlong': File name too long"),
         1},
        // Not following, the links are what is examined; their targets only by -xtype.
        {{"-P", "denied", "-type", "l"}, "denied/inside_locked\n", "", 0},
        {{"-H", "denied", "-type", "l"}, "denied/inside_locked\n", "", 0},
        {{"-P", "denied", "-xtype", "l"}, "", denied, 1},
    };
    expect_cases(cases, unprivileged_in(t));
    std::vector<Case> single = cases;
    for (Case &c : single)
        c.args.insert(c.args.begin(), "-j1");
    expect_cases(single, unprivileged_in(t));
}
