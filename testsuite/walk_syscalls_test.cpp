// The walk's economy of status calls, counted with strace: under -P the files whose
// type the directory records give are never examined unless the expression needs it.
#include "harness.h"
#include "trace.h"

#include <algorithm>
#include <fstream>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Lines of an strace log that record a call (not exits or signals) and contain
// `text`.
int count_calls(const std::string &log_path, const std::string &text) {
    std::ifstream log(log_path);
    std::string line;
    int calls = 0;
    while (std::getline(log, line))
        if (line.find('(') != std::string::npos && line.find("+++") == std::string::npos &&
            line.find("---") == std::string::npos && line.find(text) != std::string::npos)
            calls++;
    return calls;
}

// The calls of the class `calls` (as strace's -e trace= names it) of one run of
// dirquest with `args` in `t`, counting only those whose line contains `text`; with
// `fd_paths`, descriptors are shown with the path they are open on ("3</a/b>"). The
// walk reads every directory itself (-j1): the calls counted are its own.
int traced_calls(const TempTree &t, const std::string &calls, const std::vector<std::string> &args,
                 Result *r, const std::string &text = "", bool fd_paths = false) {
    const std::string log = t.path("strace.log");
    std::vector<std::string> strace_args = {"-f", "-qq", "-o", log, "-e", "trace=" + calls};
    if (fd_paths)
        strace_args.push_back("-y");
    strace_args.push_back(DQ);
    strace_args.push_back("-j1");
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    // The leak checker of sanitized builds cannot run under ptrace.
    RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
    opts.cwd = t.root();
    *r = run(strace_path(), strace_args, opts);
    return count_calls(log, text);
}

// The status calls each directory of `t` costs for its identity: none on the file
// systems whose records give it (ext2/3/4, xfs, tmpfs: the test's temporary directory
// is usually on one), one elsewhere (btrfs, overlayfs...).
int identity_calls_per_directory(const TempTree &t) {
    struct statfs fs;
    if (statfs(t.root().c_str(), &fs) != 0)
        return 1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return 0;
    default:
        return 1;
    }
}

} // namespace

TEST(WalkSyscalls, StatusCallsFollowTheDirectoriesNotTheFiles) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;

    TempTree t;
    const int dirs = 30, files = 100;
    for (int d = 0; d < dirs; d++)
        for (int f = 0; f < files; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f));
    const int walked_dirs = dirs + 1;

    const struct {
        std::vector<std::string> args;
        size_t lines;
    } cases[] = {
        {{"-P", "tree"}, size_t(walked_dirs + dirs * files)},
        {{"-P", "tree", "-name", "f7", "-print"}, size_t(dirs)},
        // The directory records give every type -type asks for.
        {{"-P", "tree", "-type", "f"}, size_t(dirs * files)},
        {{"-P", "tree", "-type", "d"}, size_t(walked_dirs)},
        {{"-P", "tree", "-type", "l"}, size_t(0)},
    };
    for (const auto &c : cases) {
        Result r;
        const int calls = traced_calls(t, "%%stat", c.args, &r);
        SCOPED_TRACE(testing::Message() << words(c.args) << ": " << calls << " status calls");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.lines, size_t(std::count(r.out.begin(), r.out.end(), '\n')));
        // The start point's (examined by name, checked when it is opened) and a few
        // at start-up: a directory opened without crossing a mount point needs no
        // status call for its device and inode (where the records give them). One
        // per directory would be over 30, one per file over 3000.
        EXPECT_LE(calls, 1 + 20 + identity_calls_per_directory(t) * walked_dirs);
        EXPECT_GE(calls, 1);
    }
}

// Directories at the -maxdepth level are skipped, so they are examined by name and
// never opened; one level higher they are opened to be read.
TEST(WalkSyscalls, DirectoriesAtTheDepthLimitAreNotOpened) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 12;
    for (int d = 0; d < dirs; d++)
        t.file("tree/sub" + std::to_string(d) + "/f");
    for (const auto &[depth, opened] : {std::pair{"1", 0}, std::pair{"2", dirs}}) {
        SCOPED_TRACE(depth);
        Result r;
        EXPECT_EQ(opened,
                  traced_calls(t, "openat,openat2", {"tree", "-maxdepth", depth}, &r, "\"sub"));
        EXPECT_EQ(0, r.status) << r.err;
    }
}

// A pruned directory may be opened to be examined, but its contents are never read.
TEST(WalkSyscalls, PrunedDirectoryIsNotRead) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    for (int f = 0; f < 50; f++)
        t.file("tree/x/f" + std::to_string(f));
    t.file("tree/x/sub/g");
    for (int d = 0; d < 5; d++)
        t.file("tree/keep" + std::to_string(d) + "/f");
    const struct {
        std::vector<std::string> args;
        bool reads_x;
    } cases[] = {
        {{"tree", "-name", "x", "-prune", "-o", "-print"}, false},
        {{"tree", "-name", "x", "-prune"}, false},
        {{"tree", "-name", "x", "-o", "-print"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(words(c.args));
        Result r;
        const int reads = traced_calls(t, "getdents64", c.args, &r, "/tree/x>", true);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.reads_x, reads > 0) << reads << " reads of tree/x";
        EXPECT_EQ(c.reads_x, r.out.find("tree/x/") != std::string::npos) << r.out;
    }
}

// -quit after the first match: the directories read are the start point and the one
// the match is in, each to its end, and nothing after.
TEST(WalkSyscalls, QuitReadsNoFurtherDirectory) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 30;
    for (int d = 0; d < dirs; d++)
        for (int f = 0; f < 10; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f));
    Result r;
    EXPECT_LE(traced_calls(t, "getdents64", {"tree", "-name", "f0", "-print", "-quit"}, &r), 4);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
    EXPECT_GE(traced_calls(t, "getdents64", {"tree", "-name", "f0", "-print"}, &r), 2 * (dirs + 1));
    EXPECT_EQ(size_t(dirs), size_t(std::count(r.out.begin(), r.out.end(), '\n')));
}

// Per directory: one open, two reads of its records (the second finds the end) and
// one close; no status call unless the expression needs one, and the working
// directory never changes. An expression that needs the status of directories alone
// (-type d answers for the others from their records) costs one more call each. The
// calls of the program's start-up (more of them in a sanitizer build) are counted
// apart, on a run that reads no directory.
TEST(WalkSyscalls, EachDirectoryCostsFourCallsAndNoChangeOfDirectory) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 30;
    for (int d = 0; d < dirs; d++)
        for (int f = 0; f < 20; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f));
    const int walked_dirs = dirs + 1;
    const std::vector<std::string> no_status = {},
                                   directory_status = {"-type", "d", "-perm", "-u+x"};
    const struct {
        const char *calls;
        const std::vector<std::string> &expression;
        int per_directory, slack;
    } cases[] = {
        {"openat,openat2", no_status, 1, 6},
        {"getdents64", no_status, 2, 0},
        {"close", no_status, 1, 8},
        {"%%stat", no_status, identity_calls_per_directory(t), 20},
        {"fchdir", no_status, 0, 1},
        // The file system's type, which says whether the records give the identity of
        // directories, is read once for the device, not for each directory.
        {"%statfs", no_status, 0, 1},
        {"openat,openat2", directory_status, 1, 6},
        {"getdents64", directory_status, 2, 0},
        {"%%stat", directory_status, 1, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.calls << " " << words(c.expression));
        std::vector<std::string> args = {"-P", "tree"};
        args.insert(args.end(), c.expression.begin(), c.expression.end());
        std::vector<std::string> start_up_args = args;
        start_up_args.insert(start_up_args.begin() + 2, {"-maxdepth", "0"});
        Result r;
        const int start_up = traced_calls(t, c.calls, start_up_args, &r);
        ASSERT_EQ(0, r.status) << r.err;
        const int calls = traced_calls(t, c.calls, args, &r) - start_up;
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(size_t(c.expression.empty() ? walked_dirs + dirs * 20 : walked_dirs),
                  size_t(std::count(r.out.begin(), r.out.end(), '\n')));
        EXPECT_GE(calls, c.per_directory * walked_dirs);
        EXPECT_LE(calls, c.per_directory * walked_dirs + c.slack);
    }
}

// -fstype reads the mount list again only when the device changes: once for the
// root directory's type at parse time and at most once more for a tree elsewhere.
TEST(WalkSyscalls, FstypeReadsTheMountListOnce) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    for (int f = 0; f < 200; f++)
        t.file("tree/d" + std::to_string(f % 4) + "/f" + std::to_string(f));
    Result r;
    const int reads = traced_calls(t, "openat", {"tree", "-fstype", "no-such-type"}, &r, "mounts");
    EXPECT_RAN(r, "", "", 0);
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 2);
}

// The optimiser puts the name test before the size test at every level, so only
// the entries whose name matches are examined.
TEST(WalkSyscalls, NameTestComesBeforeTheStatusAtEveryLevel) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 10, plain = 40, sources = 3;
    for (int d = 0; d < dirs; d++) {
        for (int f = 0; f < plain; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f), std::string(2000, 'x'));
        for (int f = 0; f < sources; f++)
            t.file("tree/d" + std::to_string(d) + "/s" + std::to_string(f) + ".c",
                   std::string(f * 1000, 'x'));
    }
    for (const char *level : {"-O0", "-O1", "-O2", "-O3"}) {
        SCOPED_TRACE(level);
        Result r;
        const std::vector<std::string> args = {level, "tree", "-size", "+1k", "-name", "*.c"};
        EXPECT_EQ(0, traced_calls(t, "%%stat", args, &r, "\"f")) << "status calls of plain files";
        EXPECT_EQ(dirs * sources, traced_calls(t, "%%stat", args, &r, ".c\""));
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(size_t(dirs), size_t(std::count(r.out.begin(), r.out.end(), '\n'))) << r.out;
    }
}
