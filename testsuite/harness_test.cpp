// Checks of the end-to-end harness itself, with plain system programs.
#include "harness.h"

#include <filesystem>
#include <sys/stat.h>

using namespace e2e;

TEST(Harness, CapturesOutputErrorAndStatus) {
    auto r = run("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
    EXPECT_RAN(r, "out", "err", 3);
}

TEST(Harness, FeedsStandardInputAndFixedEnvironment) {
    auto r = run("/bin/sh", {"-c", "cat; echo \"$LC_ALL $TZ\""}, RunOptions{.input = "abc\n"});
    EXPECT_RAN(r, "abc\nC UTC\n", "", 0);
}

TEST(Harness, TerminalsAndUnprivilegedUser) {
    auto r = run("/bin/sh", {"-c", "test -t 0 && echo in; test -t 1 && echo out; id -u"},
                 RunOptions{.input_tty = true, .output_tty = true, .unprivileged = true});
    EXPECT_RAN(r, "in\nout\n" + std::to_string(unprivileged_uid()) + "\n", "", 0);
}

TEST(Harness, TreeIsRemovedEvenWhenUnreadable) {
    std::string root;
    {
        TempTree t;
        root = t.root();
        t.file("a/b/c", "x");
        t.dir("locked/inner");
        t.chmod("locked", 0);
        t.symlink("dangling", "nowhere");
        t.fifo("pipe");
        t.hardlink("a/twin", "a/b/c");
        auto r = run("/bin/ls", {"-d", t.path("a/b/c")}, RunOptions{.unprivileged = true});
        EXPECT_RAN(r, t.path("a/b/c") + "\n", "", 0);
    }
    EXPECT_NE(0, access(root.c_str(), F_OK));
}

// Whatever the umask of whoever runs the tests, the trees they build are reachable
// by the unprivileged user.
TEST(Harness, TreesBuiltUnderAStrictUmaskAreReachable) {
    TempTree t;
    const mode_t saved = umask(077);
    t.file("a/b/c", "x");
    t.dir("d/e");
    t.fifo("a/pipe");
    umask(saved);
    auto r = run("/bin/sh", {"-c", "cat a/b/c; ls d; test -r a/pipe && echo pipe"},
                 in(t, {.unprivileged = true}));
    EXPECT_RAN(r, "xe\npipe\n", "", 0);
}

// A checkout under a directory only its owner can enter: the unprivileged user
// cannot reach the build directory, yet runs the program under its own name.
TEST(Harness, UnprivilegedRunOfAProgramTheUserCannotReach) {
    TempTree t;
    t.file("top/locked/secret");
    t.chmod("top/locked", 0);
    t.dir("home", 0700);
    const std::string program = t.dir("home/clone/build") + "/dirquest";
    std::filesystem::copy_file(DQ, program);
    auto r = run(program, {"top"}, in(t, {.unprivileged = true}));
    EXPECT_RAN(r, "top\ntop/locked\n", program + ": `top/locked': Permission denied\n", 1);
}
