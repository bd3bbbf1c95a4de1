// The walk on the file systems it meets: btrfs subvolumes and snapshots, overlayfs,
// ext4, xfs, tmpfs, and FUSE with and without real inode numbers in its directory
// records. Each is made here (loop images, tmpfs and overlay mounts, the pass-through
// of testsuite/fuse) in a mount namespace of the test process's own, so that nothing
// it mounts outlives it, and walked in every link mode, with and without the reading
// threads, with the expressions that change how the walk is done.
#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"
#include "trace.h"

#include <fstream>
#include <functional>

using namespace e2e;

namespace {

// Runs the shell command `command` in `t`, where the btrfs tool is: empty when it
// succeeded, else what it said.
std::string shell(const TempTree &t, const std::string &command) {
    RunOptions opts = in(t);
    opts.env = {"LC_ALL=C", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    const Result r = run("/bin/sh", {"-c", command}, opts);
    return r.status == 0 ? "" : command + ": " + r.out + r.err;
}

// What a file system's setting-up gives: empty, or why the test cannot go on (it is
// skipped), and `records_trusted`: whether the walk may take a directory's identity
// from its record there.
struct Made {
    std::string skip;
    bool records_trusted = false;
};

// The tree every file system holds under `top` (relative to the test's tree): files,
// an empty directory, a link to a directory (followed under -L) and a dangling one,
// six sibling directories and then a chain of 102 levels, past the depth at which the
// walk checks each ".." it comes back through.
void make_fixture(TempTree &t, const std::string &top) {
    t.file(top + "/f0", "x");
    t.file(top + "/a/f1");
    t.file(top + "/a/b/f2");
    t.file(top + "/a/b/c/f3");
    t.dir(top + "/e");
    t.symlink(top + "/lnk", "a");
    t.symlink(top + "/dangling", "nowhere");
    for (int k = 1; k <= 6; k++)
        t.file(top + "/s" + std::to_string(k) + "/g");
    std::string chain = top + "/c";
    for (int k = 0; k < 101; k++)
        chain += "/c";
    t.file(chain + "/end");
}

// A loop image of `type` mounted on "mnt", holding the fixture.
Made loop_image(TempTree &t, Mounts &m, const std::string &type) {
    if (std::string why = mount_loop_image(m, type, t.path("img"), t.dir("mnt")); !why.empty())
        return {why};
    make_fixture(t, "mnt");
    return {"", true};
}

Made make_ext4(TempTree &t, Mounts &m) {
    return loop_image(t, m, "ext4");
}

Made make_xfs(TempTree &t, Mounts &m) {
    return loop_image(t, m, "xfs");
}

Made make_tmpfs(TempTree &t, Mounts &m) {
    if (std::string why = mount_tmpfs(m, t.dir("mnt")); !why.empty())
        return {why};
    make_fixture(t, "mnt");
    return {"", true};
}

// Nested subvolumes, each with a device of its own and the same root inode (256) as
// the top of the file system, and snapshots: of a subvolume holding another (which
// the snapshot shows as an empty directory) and of the one with the fixture.
Made make_btrfs(TempTree &t, Mounts &m) {
    Made made = loop_image(t, m, "btrfs");
    if (!made.skip.empty())
        return made;
    if (std::string why = missing_tool("btrfs", "btrfs-progs"); !why.empty())
        return {why};
    if (std::string e = shell(t, "btrfs -q subvolume create mnt/S1 && "
                                 "btrfs -q subvolume create mnt/S1/S2 >/dev/null");
        !e.empty())
        return {e};
    t.file("mnt/S1/f");
    make_fixture(t, "mnt/S1/S2");
    if (std::string e = shell(t, "btrfs -q subvolume snapshot mnt/S1 mnt/snap >/dev/null && "
                                 "btrfs -q subvolume snapshot mnt/S1/S2 mnt/S1/snap2 >/dev/null");
        !e.empty())
        return {e};
    return {"", false};
}

// An overlay of a lower and an upper directory on two different tmpfs, without
// inode translation: its statuses and its records may give different inodes.
Made make_overlay(TempTree &t, Mounts &m) {
    for (const char *d : {"lower", "upper", "mnt"})
        t.dir(d);
    for (const char *d : {"lower", "upper"})
        if (std::string why = mount_tmpfs(m, t.path(d)); !why.empty())
            return {why};
    make_fixture(t, "lower/l");
    // Directories of both layers, merged, and one of the upper alone.
    t.file("upper/u/a/from_upper");
    t.file("upper/u/new/g");
    t.dir("upper/w");
    if (std::string why = mount_overlay(m, t.path("lower/l"), t.path("upper/u"), t.path("upper/w"),
                                        t.path("mnt"), "xino=off");
        !why.empty())
        return {why};
    return {"", false};
}

// The pass-through of testsuite/fuse, of the fixture in "src", mounted on "mnt".
Made make_fuse(TempTree &t, Mounts &m, bool use_ino) {
    make_fixture(t, "src");
    PassfsOptions options;
    options.use_ino = use_ino;
    options.count_file = t.path("count");
    if (std::string why = mount_passfs(m, t.path("src"), t.dir("mnt"), options); !why.empty())
        return {why};
    return {"", false};
}

// Every entry below `start` as the walk must print it: each name once, and with
// `follow`, what is below the links to directories as well. Python's os.walk, which
// never looks at inode numbers, is the reference.
std::string expected_entries(const TempTree &t, const std::string &start, bool follow) {
    const Result r = run("/usr/bin/python3",
                         {"-c",
                          "import os, sys\n"
                          "top, follow = sys.argv[1], sys.argv[2] == '1'\n"
                          "print(top)\n"
                          "for d, dirs, files in os.walk(top, followlinks=follow):\n"
                          "    for n in dirs + files:\n"
                          "        print(os.path.join(d, n))\n",
                          start, follow ? "1" : "0"},
                         in(t));
    EXPECT_EQ(0, r.status) << r.err;
    return sorted_lines(r.out);
}

struct FileSystem {
    const char *name;
    std::function<Made(TempTree &, Mounts &)> make;
};

void PrintTo(const FileSystem &fs, std::ostream *os) {
    *os << fs.name;
}

// Each case walks a fixture made on its file system, mounted for the case alone.
class Walk : public testing::TestWithParam<FileSystem> {
  protected:
    void SetUp() override {
        if (const std::string why = private_mounts(); !why.empty())
            GTEST_SKIP() << why;
        made = GetParam().make(t, m);
        if (!made.skip.empty())
            GTEST_SKIP() << made.skip;
    }
    TempTree t;
    Mounts m; // unmounted before the tree is removed
    Made made;
};

// Every link mode and number of threads, with the expressions that change how the walk
// is done, print the same entries, with no message, status 0: commands keep the
// threads from reading ahead, -prune and -quit keep them close to the walk, and a test
// of the status first has them read every entry's status.
TEST_P(Walk, EveryModeAndThreadCountSeesTheWholeTree) {

    const std::string physical = expected_entries(t, "mnt", false);
    const std::string logical = expected_entries(t, "mnt", true);
    ASSERT_NE(physical, logical) << "the fixture has a link to a directory";
    const std::vector<std::vector<std::string>> expressions = {
        {},
        {"-exec", "printf", "%s\\n", "{}", "+"},
        {"-name", "nothing", "-prune", "-o", "-print"},
        {"-name", "nothing", "-quit", "-o", "-print"},
        {"-size", "-1000k"},
    };
    for (const char *mode : {"-P", "-H", "-L"})
        for (const char *threads : {"-j1", "", "-j8"})
            for (const auto &expression : expressions) {
                std::vector<std::string> args = {mode};
                if (*threads != '\0')
                    args.push_back(threads);
                args.push_back("mnt");
                args.insert(args.end(), expression.begin(), expression.end());
                SCOPED_TRACE(GetParam().name + std::string(": ") + words(args));
                EXPECT_RAN_SORTED(dirquest(args, in(t)),
                                  std::string(mode) == "-L" ? logical : physical, "", 0);
            }
    if (m.fuse_daemon > 0) {
        ASSERT_TRUE(m.end_fuse()) << "the FUSE pass-through ends when it is unmounted";
        std::ifstream count(t.path("count"));
        unsigned long served = 0;
        EXPECT_TRUE(count >> served) << "it writes the number of requests it served";
        EXPECT_GT(served, 0u);
    }
}

// The status call a directory's identity needs is spared only where the records give
// it (ext4, xfs, tmpfs), and the file system's type is read once per device, not per
// directory. The fixture has over 110 directories, 102 of them in its chain.
TEST_P(Walk, StatusOfDirectoriesIsReadWhereTheRecordsCannotTell) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    Result r;
    const int status_calls = count_traced_calls(t, "%%stat", {"-P", "-j1", "mnt"}, &r);
    ASSERT_EQ(0, r.status) << r.err;
    if (made.records_trusted)
        EXPECT_LE(status_calls, 20); // the start point's, and the program's start-up
    else
        EXPECT_GE(status_calls, 110);
    // btrfs has a device for each subvolume and snapshot: five here.
    EXPECT_LE(count_traced_calls(t, "%statfs", {"-P", "-j1", "mnt"}, &r), 8);
    ASSERT_EQ(0, r.status) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, Walk,
    testing::Values(FileSystem{"Ext4", make_ext4}, FileSystem{"Xfs", make_xfs},
                    FileSystem{"Tmpfs", make_tmpfs}, FileSystem{"Btrfs", make_btrfs},
                    FileSystem{"Overlay", make_overlay},
                    FileSystem{"FuseUnknownInodes",
                               [](TempTree &t, Mounts &m) { return make_fuse(t, m, false); }},
                    FileSystem{"FuseRealInodes",
                               [](TempTree &t, Mounts &m) { return make_fuse(t, m, true); }}),
    [](const testing::TestParamInfo<FileSystem> &info) { return std::string(info.param.name); });

} // namespace
