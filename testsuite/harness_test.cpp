// Checks of the end-to-end harness itself, with plain system programs.
#include "harness.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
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

// Every byte of a file, NULs and a last line without newline included; links are
// examined themselves, and a path that cannot be examined fails the test.
TEST(Harness, WhatARunLeftOnDisk) {
    TempTree t;
    const std::string bytes("a\0b\r\nc", 6);
    t.file("f", bytes);
    t.symlink("dangling", "nowhere");
    EXPECT_EQ(bytes, contents(t.path("f")));
    EXPECT_EQ("", contents(t.path("nowhere")));
    EXPECT_TRUE(exists(t.path("dangling")));
    EXPECT_FALSE(exists(t.path("nowhere")));
    EXPECT_TRUE(S_ISLNK(status_of(t.path("dangling")).st_mode));
    EXPECT_EQ(6, status_of(t.path("f")).st_size);
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(0, status_of(t.path("nowhere")).st_size),
                            "nowhere: No such file or directory");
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

// Skips only when asked, for the test of the skip log below.
TEST(Harness, SkipProbe) {
    if (getenv("DQ_SKIP_PROBE") != nullptr)
        GTEST_SKIP() << "probe not wanted here (apt-get install probe): "
                     << getenv("DQ_SKIP_PROBE");
}

// A skipped test is written to the skip log with its reason, and the summary of
// `make check` counts the tests by the cause before the detail.
TEST(Harness, SkipsAreLoggedAndSummedUp) {
    TempTree t;
    const std::string log = t.path("log");
    for (const char *detail : {"first", "second"}) {
        const Result r = run(BUILD_DIR "/e2e_tests", {"--gtest_filter=Harness.SkipProbe"},
                             with_env({"DQ_SKIP_LOG=" + log, std::string("DQ_SKIP_PROBE=") + detail,
                                       "ASAN_OPTIONS=detect_leaks=0"},
                                      {.timeout_seconds = 30}));
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("[  SKIPPED ] 1 test")) << r.out;
    }
    t.file("log/1", "Other.Test\tnot run as root: mounts\nThird.Test\tnot run as root: chown\n");
    const std::string summary = SOURCE_DIR "/testsuite/skip_summary";
    // The probe's two runs differ in their detail only; equal counts keep the order of
    // the sorted log.
    EXPECT_RAN(run(summary, {log}),
               "skipped 4 tests: 2 probe not wanted here (apt-get install probe); 2 not run "
               "as root\n",
               "", 0);
    EXPECT_RAN(run(summary, {t.path("none")}), "skipped no tests\n", "", 0);
}
