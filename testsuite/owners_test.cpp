// Ownership, access, identity, emptiness and file-system type tests.
#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"

#include <climits>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <unistd.h>

using namespace e2e;

namespace {

// Ids that name no account here, for files owned by nobody known.
const uid_t ORPHAN_UID = 48213;
const gid_t ORPHAN_GID = 48214;

// Run by a command of -exec with the directory as $0: the real paths of the
// descriptors dirquest holds below it.
const std::string HELD_BELOW =
    "for fd in /proc/$PPID/fd/*; do readlink \"$fd\"; done | grep \"^$0/\" || true";

std::string real_path(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

} // namespace

TEST(OwnerTests, NamesNumbersAndOrphans) {
    REQUIRE_ROOT("gives files to other users and to ids without accounts");
    if (getpwuid(ORPHAN_UID) != nullptr || getgrgid(ORPHAN_GID) != nullptr)
        GTEST_SKIP() << "the orphan ids have accounts here";
    TempTree t;
    t.file("o/root");
    t.file("o/nobody");
    t.file("o/orphan");
    t.file("o/half");
    ASSERT_EQ(0, chown(t.path("o/nobody").c_str(), 65534, 65534));
    ASSERT_EQ(0, chown(t.path("o/orphan").c_str(), ORPHAN_UID, ORPHAN_GID));
    ASSERT_EQ(0, chown(t.path("o/half").c_str(), 0, ORPHAN_GID));
    expect_outputs(
        {
            {{"-user", "root"}, "o/half\no/root\n"},
            {{"-user", "0"}, "o/half\no/root\n"},
            {{"-user", "nobody"}, "o/nobody\n"},
            {{"-user", "65534"}, "o/nobody\n"},
            // A number that names nobody is still compared.
            {{"-user", std::to_string(ORPHAN_UID)}, "o/orphan\n"},
            {{"-group", "root"}, "o/root\n"},
            {{"-group", "nogroup"}, "o/nobody\n"},
            {{"-group", std::to_string(ORPHAN_GID)}, "o/half\no/orphan\n"},
            {{"-nouser"}, "o/orphan\n"},
            {{"-nogroup"}, "o/half\no/orphan\n"},
            {{"!", "-nouser", "-nogroup"}, "o/half\n"},
        },
        in(t), Order::Sorted, {"o", "-type", "f"});
}

// A numeric -user or -group is any value of a uid_t or gid_t; one past the
// largest is out of range.
TEST(OwnerTests, LargestIds) {
    REQUIRE_ROOT("gives a file away");
    TempTree t;
    t.file("o/big");
    t.file("o/root");
    ASSERT_EQ(0, chown(t.path("o/big").c_str(), 4294967294u, 4294967294u));
    const RunOptions opts = in(t);
    const std::vector<std::string> files = {"o", "-type", "f"};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.begin(), files.begin(), files.end());
        return words;
    };
    const std::string out_of_range = ": Numerical result out of range";
    expect_cases(
        {
            {with({"-user", "4294967294"}), "o/big\n", "", 0},
            {with({"-group", "4294967294"}), "o/big\n", "", 0},
            {with({"-user", "4294967295"}), "", "", 0},
            {with({"-group", "4294967295"}), "", "", 0},
            {with({"-user", "2147483647"}), "", "", 0},
            {with({"-user", "4294967296"}), "", diag("4294967296" + out_of_range), 1},
            {with({"-group", "4294967296"}), "", diag("4294967296" + out_of_range), 1},
            {with({"-user", "18446744073709551616"}), "",
             diag("18446744073709551616" + out_of_range), 1},
        },
        opts);
}

// The access tests ask with the caller's real ids and never complain.
TEST(AccessTests, AsTheUnprivilegedUser) {
    TempTree t;
    t.file("a/none", "", 0);
    t.file("a/r", "", 0400);
    t.file("a/w", "", 0200);
    t.file("a/x", "", 0100);
    t.file("a/rwx", "", 0700);
    t.dir("a/locked", 0);
    t.give_to_unprivileged();
    const RunOptions as_nobody = in(t, {.unprivileged = true});
    const struct {
        std::string test, out;
    } cases[] = {
        {"-readable", "a\na/r\na/rwx\n"},
        {"-writable", "a\na/rwx\na/w\n"},
        {"-executable", "a\na/rwx\na/x\n"},
    };
    for (const auto &c : cases)
        EXPECT_RAN_SORTED(dirquest({"a", c.test}, as_nobody), c.out,
                          diag("`a/locked': Permission denied"), 1)
            << c.test;
    // Root may read and write anything, and execute what has an execute bit; anyone
    // else runs the tests as an unprivileged user.
    if (running_as_root())
        EXPECT_RAN_SORTED(dirquest({"a", "-type", "f", "-executable"}, in(t)), "a/rwx\na/x\n", "",
                          0);
    else
        EXPECT_RAN_SORTED(dirquest({"a", "-type", "f", "-executable"}, in(t)), "a/rwx\na/x\n",
                          diag("`a/locked': Permission denied"), 1);
}

TEST(EmptyTest, FilesDirectoriesAndOthers) {
    TempTree t;
    t.dir("e/empty_dir");
    t.file("e/hidden/.x", "x");
    t.file("e/empty_file");
    t.file("e/full_file", "x");
    t.symlink("e/link_to_empty", "empty_file");
    t.symlink("e/link_to_empty_dir", "empty_dir");
    t.fifo("e/fifo");
    expect_outputs(
        {
            {{"e", "-empty"}, "e/empty_dir\ne/empty_file\n"},
            // Followed links are judged by their targets.
            {{"-L", "e", "-empty"},
             "e/empty_dir\ne/empty_file\ne/link_to_empty\ne/link_to_empty_dir\n"},
            {{"/dev/null", "-empty"}, ""},
        },
        in(t), Order::Sorted);
}

// A directory that cannot be read is reported and counts as not empty.
TEST(EmptyTest, UnreadableDirectory) {
    TempTree t;
    t.dir("u/locked", 0300);
    t.dir("u/open");
    t.give_to_unprivileged();
    EXPECT_RAN_SORTED(dirquest({"u", "-mindepth", "1", "-maxdepth", "1", "-empty"},
                               in(t, {.unprivileged = true})),
                      "u/open\n", diag("`u/locked': Permission denied"), 1);
}

// A command run on an empty directory may fill it before the walk reads it: what it
// made is walked, as when -empty opens the directory itself.
TEST(EmptyTest, WhatACommandAddsToAnEmptyDirectoryIsWalked) {
    TempTree t;
    t.dir("c/hollow");
    for (const char *threads : {"-j1", "-j8"}) {
        SCOPED_TRACE(threads);
        EXPECT_RAN(dirquest({threads, "c", "-type", "d", "-empty", "-exec", "touch", "{}/made", ";",
                             "-o", "-print"},
                            in(t)),
                   "c\nc/hollow/made\n", "", 0);
        unlink(t.path("c/hollow/made").c_str());
    }
}

// -empty reads a directory the walk goes on to read: over a directory whose records
// take many batches (and more than one thread reads ahead at once), every entry still
// comes once, in the order of a walk without -empty.
TEST(EmptyTest, WideDirectoryListedAsWithoutIt) {
    TempTree t;
    std::set<std::string> empty = {"w/wide/sub-empty-0"};
    t.dir("w/wide/sub-empty-0");
    for (int i = 0; i < 3000; i++) {
        // Long names: the records fill far more than one read of the walk or a reader.
        const std::string name = "w/wide/" + std::to_string(i) + "-" + std::string(200, 'n');
        if (i % 50 == 0) {
            t.file(name + "/inner", "x");
            t.dir(name + "/hollow");
            empty.insert(name + "/hollow");
        } else if (i % 2 == 0) {
            t.file(name);
            empty.insert(name);
        } else {
            t.file(name, "x");
        }
    }
    const Result plain = dirquest({"-j1", "w", "-print"}, in(t));
    ASSERT_EQ(0, plain.status) << plain.err;
    std::string expected;
    size_t lines = 0;
    for (size_t pos = 0; pos < plain.out.size(); lines++) {
        const size_t end = plain.out.find('\n', pos);
        const std::string line = plain.out.substr(pos, end - pos);
        expected += (empty.count(line) ? "empty " : "") + line + "\n";
        pos = end + 1;
    }
    // w, w/wide, its first empty subdirectory, and three lines for every 50th name.
    EXPECT_EQ(3000u + 3 + 60 * 2, lines);
    for (const char *threads : {"-j1", "-j8"})
        EXPECT_RAN(
            dirquest({threads, "w", "-empty", "-printf", "empty %p\\n", "-o", "-print"}, in(t)),
            expected, "", 0)
            << threads;
}

TEST(SameFileTest, HardLinksAndSymbolicLinks) {
    TempTree t;
    t.file("s/f");
    t.hardlink("s/f2", "s/f");
    t.file("s/other");
    t.symlink("s/link", "f");
    expect_outputs(
        {
            {{"s", "-samefile", "s/f2"}, "s/f\ns/f2\n"},
            // Without following, a link is a file of its own.
            {{"s", "-samefile", "s/link"}, "s/link\n"},
            // Under -L the reference and every link to it are the target.
            {{"-L", "s", "-samefile", "s/link"}, "s/f\ns/f2\ns/link\n"},
            {{"-L", "s", "-samefile", "s/f"}, "s/f\ns/f2\ns/link\n"},
            {{"-H", "s", "-samefile", "s/link"}, "s/f\ns/f2\n"},
        },
        in(t), Order::Sorted);
}

// The reference is held open, yet opening it must not wait for a writer.
TEST(SameFileTest, FifoReference) {
    TempTree t;
    t.fifo("s/p");
    t.file("s/f");
    EXPECT_RAN(dirquest({"s", "-samefile", "s/p"}, in(t, {.timeout_seconds = 10})), "s/p\n", "", 0);
}

// The reference stays open on the file it names (a link's target when links are
// followed), and a link itself is never held.
TEST(SameFileTest, HeldDescriptor) {
    TempTree t;
    t.file("s/f");
    t.symlink("s/link", "f");
    const std::string s = real_path(t.path("s"));
    const struct {
        std::string mode, reference, held;
    } cases[] = {
        {"-P", "s/f", s + "/f\n"},
        {"-P", "s/link", ""},
        {"-H", "s/link", s + "/f\n"},
        {"-L", "s/link", s + "/f\n"},
    };
    for (const auto &c : cases)
        EXPECT_RAN(dirquest({c.mode, "s", "-maxdepth", "0", "(", "-samefile", c.reference, "-o",
                             "-true", ")", "-exec", "sh", "-c", HELD_BELOW, s, ";"},
                            in(t)),
                   c.held, "", 0)
            << c.mode << " " << c.reference;
}

TEST(FstypeTest, TypesOfKnownFileSystems) {
    expect_cases({
        {{"/proc", "-maxdepth", "0", "-fstype", "proc"}, "/proc\n", "", 0},
        {{"/proc", "-maxdepth", "0", "-fstype", "pro"}, "", "", 0},
        {{"/proc/self", "/sys", "-maxdepth", "0", "-fstype", "sysfs"}, "/sys\n", "", 0},
        {{"/sys", "/proc", "-maxdepth", "0", "-fstype", "proc"}, "/proc\n", "", 0},
    });
}

// Two file systems mounted on one directory, in the test's own mount namespace (the
// mounts go with it): the one mounted last is the one seen, in %F and -fstype.
TEST(FstypeTest, LastOfTwoMountsOnADirectory) {
    TempTree t;
    Mounts mounts;
    const std::string m = t.dir("m");
    DQ_SKIP_IF_MISSING(mount_tmpfs(mounts, m));
    DQ_SKIP_IF_MISSING(mount_kernel_fs(mounts, "ramfs", m));
    t.file("m/f");
    EXPECT_RAN_SORTED(dirquest({m, "-printf", "%F %P\\n"}), "ramfs \nramfs f\n", "", 0);
    EXPECT_RAN_SORTED(dirquest({m, "-fstype", "ramfs", "-printf", "ramfs %P\\n"}),
                      "ramfs \nramfs f\n", "", 0);
    EXPECT_RAN_SORTED(dirquest({m, "-fstype", "tmpfs", "-printf", "tmpfs %P\\n"}), "", "", 0);
}

// With the mount table unreadable (a socket mounted over this process's own, in a
// mount namespace of its own) the run stops before it starts. The shell mounts over
// /proc/$$/mounts and execs the program, so the namespace is the child's, not the
// test process's: /proc/self in the test process names another table.
TEST(FstypeTest, UnreadableMountList) {
    REQUIRE_ROOT("mounts in a namespace of its own");
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0 || run(unshare, {"-m", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespaces here";
    TempTree t;
    const std::string socket_path = t.socket("sock");
    // exec keeps the process, so /proc/self/mounts is the file covered.
    const std::string script = "mount --bind \"$1\" /proc/$$/mounts || exit 77; "
                               "exec \"$0\" / -maxdepth 0 -fstype ext4";
    const Result r = run(unshare, {"-m", "sh", "-c", script, DQ, socket_path});
    if (r.status == 77)
        GTEST_SKIP() << "cannot mount here: " << r.err;
    EXPECT_RAN(r, "", diag("Cannot read mounted file system list"), 1);
}
