// The walk on the file systems it meets: btrfs subvolumes and snapshots, overlayfs,
// ext4, xfs, tmpfs, and FUSE with and without real inode numbers in its directory
// records. Each is made here (loop images, tmpfs and overlay mounts, the pass-through
// of testsuite/fuse) in a mount namespace of the test process's own, so that nothing
// it mounts outlives it, and walked in every link mode, with and without the reading
// threads, with the expressions that change how the walk is done.
#include "harness.h"
#include "requirements.h"
#include "trace.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

const std::string PASSFS = PASSFS_BIN;

// Where mkfs and the like are.
RunOptions with_admin_path(const TempTree &t) {
    RunOptions opts = in(t);
    opts.env = {"LC_ALL=C", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    return opts;
}

// Runs the shell command `command` in `t`: empty when it succeeded, else what it said.
std::string shell(const TempTree &t, const std::string &command) {
    const Result r = run("/bin/sh", {"-c", command}, with_admin_path(t));
    return r.status == 0 ? "" : command + ": " + r.out + r.err;
}

// Empty when this process may mount file systems that nobody else sees, else why
// not. The first call moves the process into a mount namespace of its own, where
// every mount is private: whatever it mounts goes when it exits.
std::string private_mounts() {
    static const std::string why = []() -> std::string {
        if (std::string why = missing_root("mounts file systems"); !why.empty())
            return why;
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace of its own: ") + strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + strerror(errno);
        return "";
    }();
    return why;
}

// The file systems mounted for one test, unmounted (last first) when it ends, before
// its temporary tree is removed; a FUSE daemon is waited for.
struct Mounts {
    std::vector<std::string> points;
    pid_t fuse_daemon = -1;

    ~Mounts() {
        for (auto p = points.rbegin(); p != points.rend(); ++p)
            if (umount2(p->c_str(), 0) != 0)
                umount2(p->c_str(), MNT_DETACH);
        if (fuse_daemon > 0) {
            int status;
            for (int k = 0; k < 100 && waitpid(fuse_daemon, &status, WNOHANG) == 0; k++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kill(fuse_daemon, SIGKILL) == 0)
                waitpid(fuse_daemon, &status, 0);
        }
    }
    // Unmounts the FUSE file system and waits for its daemon: true when it ended.
    bool end_fuse() {
        if (fuse_daemon <= 0 || points.empty() || umount2(points.back().c_str(), 0) != 0)
            return false;
        points.pop_back();
        int status;
        const bool ended = waitpid(fuse_daemon, &status, 0) == fuse_daemon;
        fuse_daemon = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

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

// A loop image of `type` made with `mkfs` and mounted on "mnt", holding the fixture.
Made loop_image(TempTree &t, Mounts &m, const std::string &type, const std::string &mkfs,
                const std::string &package, const std::string &size) {
    if (std::string why = missing_tool(mkfs, package); !why.empty())
        return {why};
    t.dir("mnt");
    if (std::string e = shell(t, "truncate -s " + size + " img && " + mkfs + " -q img >/dev/null");
        !e.empty())
        return {e};
    if (std::string e = shell(t, "mount -t " + type + " -o loop img mnt"); !e.empty())
        return {"cannot mount a " + type + " loop image here: " + e};
    m.points.push_back(t.path("mnt"));
    make_fixture(t, "mnt");
    return {"", true};
}

Made make_ext4(TempTree &t, Mounts &m) {
    return loop_image(t, m, "ext4", "mkfs.ext4", "e2fsprogs", "16M");
}

Made make_xfs(TempTree &t, Mounts &m) {
    return loop_image(t, m, "xfs", "mkfs.xfs", "xfsprogs", "300M");
}

Made make_tmpfs(TempTree &t, Mounts &m) {
    t.dir("mnt");
    if (mount("t", t.path("mnt").c_str(), "tmpfs", 0, nullptr) != 0)
        return {std::string("cannot mount tmpfs: ") + strerror(errno)};
    m.points.push_back(t.path("mnt"));
    make_fixture(t, "mnt");
    return {"", true};
}

// Nested subvolumes, each with a device of its own and the same root inode (256) as
// the top of the file system, and snapshots: of a subvolume holding another (which
// the snapshot shows as an empty directory) and of the one with the fixture.
Made make_btrfs(TempTree &t, Mounts &m) {
    Made made = loop_image(t, m, "btrfs", "mkfs.btrfs", "btrfs-progs", "300M");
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
    for (const char *d : {"lower", "upper"}) {
        if (mount("t", t.path(d).c_str(), "tmpfs", 0, nullptr) != 0)
            return {std::string("cannot mount tmpfs: ") + strerror(errno)};
        m.points.push_back(t.path(d));
    }
    make_fixture(t, "lower/l");
    // Directories of both layers, merged, and one of the upper alone.
    t.file("upper/u/a/from_upper");
    t.file("upper/u/new/g");
    t.dir("upper/w");
    const std::string data = "lowerdir=" + t.path("lower/l") + ",upperdir=" + t.path("upper/u") +
                             ",workdir=" + t.path("upper/w") + ",xino=off";
    if (mount("overlay", t.path("mnt").c_str(), "overlay", 0, data.c_str()) != 0)
        return {std::string("cannot mount an overlay here: ") + strerror(errno)};
    m.points.push_back(t.path("mnt"));
    return {"", false};
}

// The pass-through of testsuite/fuse, of the fixture in "src", mounted on "mnt".
Made make_fuse(TempTree &t, Mounts &m, bool use_ino) {
    if (PASSFS.empty())
        return {"passfs not built: libfuse3-dev not installed "
                "(apt-get install libfuse3-dev pkg-config)"};
    if (std::string why = missing_fuse(); !why.empty())
        return {why};
    make_fixture(t, "src");
    t.dir("mnt");
    std::vector<std::string> words = {PASSFS, t.path("src"), t.path("mnt"),
                                      "-f",   "-o",          "count_file=" + t.path("count")};
    if (use_ino) {
        words.push_back("-o");
        words.push_back("use_ino");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return {std::string("fork: ") + strerror(errno)};
    m.fuse_daemon = pid;
    // Mounted once the mount point's device is not its parent's.
    struct stat parent, point;
    for (int k = 0; k < 200; k++) {
        if (stat(t.root().c_str(), &parent) == 0 && stat(t.path("mnt").c_str(), &point) == 0 &&
            point.st_dev != parent.st_dev) {
            m.points.push_back(t.path("mnt"));
            return {"", false};
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m.fuse_daemon = -1;
            return {"the FUSE pass-through could not mount (status " + std::to_string(status) +
                    ")"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {"the FUSE pass-through did not mount within 5 s"};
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

class Walk : public testing::TestWithParam<FileSystem> {};

// Every link mode and number of threads, with the expressions that change how the walk
// is done, print the same entries, with no message, status 0: commands, -prune and
// -quit keep the threads from reading ahead, and a test of the status first has them
// read every entry's status.
TEST_P(Walk, EveryModeAndThreadCountSeesTheWholeTree) {
    if (const std::string why = private_mounts(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    Mounts m;
    const Made made = GetParam().make(t, m);
    if (!made.skip.empty())
        GTEST_SKIP() << made.skip;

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
    if (const std::string why = private_mounts(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    Mounts m;
    const Made made = GetParam().make(t, m);
    if (!made.skip.empty())
        GTEST_SKIP() << made.skip;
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
