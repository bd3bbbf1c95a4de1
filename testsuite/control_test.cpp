// -prune, -quit and -delete on real trees.
#include "harness.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

const std::string delete_with_prune =
    "The -delete action atomatically turns on -depth, but -prune does nothing when -depth is in "
    "effect.  If you want to carry on anyway, just explicitly use the -depth option.";

// a/x is a directory to prune (its own x inside shows whether it was entered),
// a/y/x a file of the same name, and siblings around a/x show that pruning one
// directory leaves the next ones entered.
void make_prune_tree(TempTree &t) {
    t.file("a/x/x");
    t.file("a/x/in");
    t.file("a/y/x");
    for (const char *sibling : {"a/b1", "a/b2", "a/b3"})
        t.file(std::string(sibling) + "/f");
}

} // namespace

TEST(Prune, SkipsTheContentsOfDirectoriesInTheDefaultOrderOnly) {
    TempTree t;
    make_prune_tree(t);
    for (const Case &c : std::vector<Case>{
             // Neither printed nor entered; the file named x is pruned too (true, and no
             // more), and every other directory is entered.
             {{"a", "-name", "x", "-prune", "-o", "-print"},
              "a\na/b1\na/b1/f\na/b2\na/b2/f\na/b3\na/b3/f\na/y\n",
              "",
              0},
             // -prune alone keeps the default print: what it matched, and nothing inside.
             {{"a", "-name", "x", "-prune"}, "a/x\na/y/x\n", "", 0},
             // After its contents, a directory has nothing left to prune.
             {{"a", "-depth", "-name", "x", "-prune", "-o", "-print"},
              "a\na/b1\na/b1/f\na/b2\na/b2/f\na/b3\na/b3/f\na/x/in\na/y\n",
              "",
              0},
             {{"a", "-name", "x", "-prune", "-depth", "-o", "-print"},
              "a\na/b1\na/b1/f\na/b2\na/b2/f\na/b3\na/b3/f\na/x/in\na/y\n",
              "",
              0},
             // A start point that is pruned is not entered.
             {{"a", "-prune"}, "a\n", "", 0},
         }) {
        SCOPED_TRACE(words(c.args));
        EXPECT_RAN_SORTED(dirquest(c.args, in(t)), c.out, c.err, c.status);
    }
}

TEST(Quit, EndsTheRunAtTheFirstEntryEvaluated) {
    TempTree t;
    t.file("a/f");
    t.file("b/g");
    expect_cases(
        {
            // Before the implicit print: nothing at all.
            {{"a", "b", "-quit"}, "", "", 0},
            // Later start points are not walked, and nothing else of the first.
            {{"a", "b", "-print", "-quit"}, "a\n", "", 0},
            {{"a", "b", "-name", "g", "-print", "-quit"}, "b/g\n", "", 0},
            // The status is what the run had come to.
            {{"missing", "a", "-print", "-quit"},
             "a\n",
             diag("`missing': No such file or directory"),
             1},
            // No success-rate report.
            {{"-D", "rates", "a", "-quit"}, "", "", 0},
        },
        in(t));
}

TEST(Quit, FinishesTheDestinations) {
    TempTree t;
    t.file("a/f");
    EXPECT_RAN(dirquest({"a", "-fprint", "out", "-quit"}, in(t)), "", "", 0);
    EXPECT_EQ("a\n", contents(t.path("out")));
    EXPECT_RAN(dirquest({"a", "-fprint", "/dev/full", "-quit"}, in(t)), "",
               diag("`/dev/full': No space left on device"), 1);
}

// A pending batch is run before -quit ends the run.
TEST(Quit, RunsThePendingBatches) {
    TempTree t;
    t.file("d/f");
    EXPECT_RAN(dirquest({"d", "-exec", "echo", "{}", "+", "-name", "f", "-quit"}, in(t)), "d d/f\n",
               "", 0);
}

TEST(Delete, RemovesContentsBeforeTheirDirectoryAndKeepsDot) {
    TempTree t;
    t.file("d/f");
    t.file("d/sub/g");
    t.symlink("d/sub/link", "../f");
    t.fifo("d/pipe");
    const Result r = dirquest({"d", "-delete", "-print"}, in(t));
    EXPECT_RAN_SORTED(r, "d\nd/f\nd/pipe\nd/sub\nd/sub/g\nd/sub/link\n", "", 0);
    // Depth-first: every path comes after the paths below it.
    EXPECT_LT(r.out.find("d/sub/g\n"), r.out.find("d/sub\n"));
    EXPECT_EQ(r.out.size() - 2, r.out.find("d\n", r.out.size() - 2));
    EXPECT_FALSE(exists(t.path("d")));

    // A start point whose last component is "." is kept as "." is, without a word.
    for (const char *start : {".", "./", ".//", "./.", "work/.", "work/./"}) {
        SCOPED_TRACE(start);
        t.file("work/f");
        t.file("work/sub/g");
        const bool below = start[0] == 'w';
        EXPECT_RAN(dirquest({start, "-delete"}, RunOptions{.cwd = t.path(below ? "" : "work")}), "",
                   "", 0);
        EXPECT_TRUE(exists(t.path("work")));
        EXPECT_FALSE(exists(t.path("work/f")));
        EXPECT_FALSE(exists(t.path("work/sub")));
    }
}

// t holds a link to a directory outside it. Following links, nothing reached
// through one is removed (the walk knows the links it follows); the links
// themselves, and t's own files, are.
TEST(Delete, NothingReachedThroughAFollowedLinkIsRemoved) {
    const std::string refused = ": reached through a symbolic link";
    for (const std::string threads : {"-j1", ""}) { // "": the default number
        SCOPED_TRACE(threads);
        const auto with_threads = [&](std::vector<std::string> args) {
            if (!threads.empty())
                args.insert(args.begin() + 1, threads);
            return args;
        };
        TempTree t;
        t.file("outside/precious", "keep");
        t.file("outside/sub/x");
        t.file("t/own");
        t.symlink("t/link", "../outside");
        t.symlink("t/flink", "../outside/precious");
        t.symlink("t/dangling", "nowhere");
        t.symlink("tl", "t");
        const auto outside_intact = [&] {
            EXPECT_EQ("keep", contents(t.path("outside/precious")));
            EXPECT_TRUE(exists(t.path("outside/sub/x")));
        };
        const auto sorted_err = [](Result r) {
            r.err = sorted_lines(r.err);
            return r;
        };

        // A start point followed under -H is a followed link for all below it; the
        // link itself is removed as a link.
        EXPECT_RAN_SORTED(
            sorted_err(dirquest(with_threads({"-H", "tl", "-delete", "-print"}), in(t))), "tl\n",
            sorted_lines(diag("cannot delete `tl/own'" + refused) +
                         diag("cannot delete `tl/link'" + refused) +
                         diag("cannot delete `tl/flink'" + refused) +
                         diag("cannot delete `tl/dangling'" + refused)),
            1);
        EXPECT_FALSE(exists(t.path("tl")));
        EXPECT_TRUE(exists(t.path("t/link")));

        // -type l is true under -L of dangling links only: they go.
        EXPECT_RAN(dirquest(with_threads({"-L", "t", "-type", "l", "-delete", "-print"}), in(t)),
                   "t/dangling\n", "", 0);

        EXPECT_RAN_SORTED(
            sorted_err(dirquest(with_threads({"-L", "t", "-delete", "-print"}), in(t))),
            "t\nt/flink\nt/link\nt/own\n",
            sorted_lines(diag("cannot delete `t/link/precious'" + refused) +
                         diag("cannot delete `t/link/sub'" + refused) +
                         diag("cannot delete `t/link/sub/x'" + refused)),
            1);
        EXPECT_FALSE(exists(t.path("t")));
        outside_intact();
    }
}

TEST(Delete, WhatCannotBeRemovedIsReportedAndNotPrinted) {
    TempTree t;
    t.file("d/locked/keep");
    t.file("d/other");
    t.give_to_unprivileged();
    t.chmod("d/locked", 0555);
    EXPECT_RAN(dirquest({"d", "-delete", "-print"}, in(t, {.unprivileged = true})), "d/other\n",
               diag("cannot delete `d/locked/keep': Permission denied") +
                   diag("cannot delete `d/locked': Directory not empty") +
                   diag("cannot delete `d': Directory not empty"),
               1);
    EXPECT_TRUE(exists(t.path("d/locked/keep")));
    EXPECT_FALSE(exists(t.path("d/other")));
}

TEST(Delete, WithPruneOnlyWhenTheOrderIsExplicit) {
    TempTree t;
    t.file("d/x/f");
    t.file("d/y");
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"d", "-name", "x", "-prune", "-o", "-delete"},
             {"d", "-delete", "-prune"},
         }) {
        SCOPED_TRACE(words(args));
        EXPECT_RAN(dirquest(args, in(t)), "", diag(delete_with_prune), 1);
        EXPECT_TRUE(exists(t.path("d/x/f")));
    }
    // With -depth the run goes ahead, and -prune holds nothing back: x is kept
    // (the -delete is not reached for it) but not what is inside.
    EXPECT_RAN_SORTED(
        dirquest({"d", "-depth", "-name", "x", "-prune", "-o", "-delete", "-print"}, in(t)),
        "d/x/f\nd/y\n", diag("cannot delete `d': Directory not empty"), 1);
    EXPECT_TRUE(exists(t.path("d/x")));
    EXPECT_FALSE(exists(t.path("d/x/f")));
}

TEST(Delete, LinkAsStartPointIsRemovedItself) {
    TempTree t;
    t.file("target/f");
    for (const auto &mode : std::vector<std::vector<std::string>>{{"-P"}, {}}) {
        t.symlink("link", "target");
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"link", "-delete", "-print"});
        SCOPED_TRACE(words(args));
        EXPECT_RAN(dirquest(args, in(t)), "link\n", "", 0);
        EXPECT_FALSE(exists(t.path("link")));
        EXPECT_TRUE(exists(t.path("target/f")));
    }
}

// Beyond the levels whose descriptors are held, each directory is removed through a
// way back up that is found again; the path is longer than the system takes.
TEST(Delete, RemovesAChainLongerThanPathMax) {
    TempTree t;
    const std::string name(200, 'x');
    const int depth = 2 * (PATH_MAX / 200) + 150;
    int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(0, mkdirat(fd, "chain", 0755));
    for (int i = 0; i <= depth; i++) {
        const int next = openat(fd, i == 0 ? "chain" : name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
        close(openat(fd, "f", O_WRONLY | O_CREAT, 0644));
        if (i < depth) {
            ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
        }
    }
    close(fd);
    EXPECT_RAN(dirquest({"chain", "-delete"}, in(t)), "", "", 0);
    EXPECT_FALSE(exists(t.path("chain")));
}
