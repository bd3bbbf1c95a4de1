// -prune, -quit, -delete: the node settings their parse routines make, pruning in
// each order, and removal relative to the entry's directory.
#include "actions/control.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expr/parser.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "remove_tree.h"
#include "util/options.h"
#include "util/state.h"
#include "walk/visit.h"

namespace {

// Parses the primaries `names` (no arguments) one after the other on fresh options
// and an empty list, as the expression driver would.
void parse_in_order(const std::vector<const char *> &names) {
    // Options are global and outlive a case, so they start afresh here; otherwise a -delete parsed
    // for one case would leave dir_before_contents false for the next.
    init_options(&options);
    options.warnings = false;
    // node_of walks from pred_list, so a node left from an earlier case would be found in place of
    // the new one.
    pred_list = pred_list_last = nullptr;
    static char *no_words[] = {nullptr};
    for (const char *name : names) {
        const ParserTableEntry *entry = find_parser(name);
        // A failed ASSERT returns from this helper only; the calling test goes on with whatever
        // nodes were inserted before it.
        ASSERT_NE(nullptr, entry) << name;
        int at = 0;
        ASSERT_TRUE(entry->parser_func(entry, no_words, &at)) << name;
        EXPECT_EQ(0, at) << name << " takes no word";
    }
}

// The first node in list order whose routine is `func`, or null; both callers assert on null
// before they read the node.
const Predicate *node_of(PredFunc func) {
    for (const Predicate *p = pred_list; p != nullptr; p = p->pred_next)
        if (p->pred_func == func)
            return p;
    return nullptr;
}

// parse_prune copies the order into its node at the moment it is read. With "prune" then "delete"
// the node keeps need_stat true, although dir_before_contents is false once both words are parsed.
TEST(ControlParse, PruneNeedsTheStatusOnlyWhenDirectoriesComeFirst) {
    const struct {
        std::vector<const char *> words;
        bool prune_needs_status;
        bool dir_before_contents;
        // Set by the "depth" word alone: -delete changes the order too, yet its rows expect false.
        bool depth_explicit;
    } cases[] = {
        {{"prune"}, true, true, false},
        {{"depth", "prune"}, false, false, true},
        // Only what comes after an order change sees it.
        {{"prune", "depth"}, true, false, true},
        {{"delete", "prune"}, false, false, false},
        {{"prune", "delete"}, true, false, false},
    };
    for (const auto &c : cases) {
        parse_in_order(c.words);
        // The modulo keeps a one-word case in range: 1 % 1 is 0 and repeats the word, 1 % 2 is 1
        // and names the second.
        SCOPED_TRACE(testing::Message() << c.words[0] << " " << c.words[1 % c.words.size()]);
        const Predicate *prune = node_of(pred_prune);
        ASSERT_NE(nullptr, prune);
        EXPECT_EQ(c.prune_needs_status, prune->need_stat);
        EXPECT_EQ(c.prune_needs_status, prune->need_type);
        EXPECT_EQ(c.dir_before_contents, options.dir_before_contents);
        EXPECT_EQ(c.depth_explicit, options.depth_explicit);
    }
}

TEST(ControlParse, OnlyDeleteDropsTheDefaultPrint) {
    // -prune has to stand before -delete here: parsed after it, the node would have need_stat
    // false and the first row would fail.
    parse_in_order({"prune", "quit", "delete"});
    const struct {
        PredFunc func;
        bool no_default_print;
        bool need_stat;
    } cases[] = {
        {pred_prune, false, true},
        {pred_quit, false, false},
        {pred_delete, true, false},
    };
    for (const auto &c : cases) {
        const Predicate *node = node_of(c.func);
        ASSERT_NE(nullptr, node);
        EXPECT_TRUE(node->side_effects) << node->p_name;
        EXPECT_EQ(c.no_default_print, node->no_default_print) << node->p_name;
        EXPECT_EQ(c.need_stat, node->need_stat) << node->p_name;
        EXPECT_EQ(1.0f, node->est_success_rate) << node->p_name;
    }
}

// The predicate is true in all four cases; what differs is whether it marks the visit as pruned.
TEST(PredPrune, SkipsDirectoriesOnlyInTheDefaultOrder) {
    struct stat dir = {}, file = {};
    dir.st_mode = S_IFDIR | 0755;
    file.st_mode = S_IFREG | 0644;
    const struct {
        bool dir_before_contents;
        struct stat *status;
        bool skipped;
    } cases[] = {
        {true, &dir, true},
        {true, &file, false},
        {false, &dir, false},
        {false, &file, false},
    };
    init_options(&options);
    for (const auto &c : cases) {
        // pred_prune reads the option when it runs, so setting it here is enough and nothing has
        // to be parsed.
        options.dir_before_contents = c.dir_before_contents;
        // A zeroed visit per case starts with prune false, so a true value can only come from this
        // call.
        Visit visit = {};
        visit.path = "x";
        // In the default order pred_prune treats an unknown status as an internal error, so the
        // regular file needs one as well.
        know_status(&visit, c.status, 0);
        EXPECT_TRUE(pred_prune(&visit, nullptr));
        EXPECT_EQ(c.skipped, visit.prune)
            << "directory " << (c.status == &dir) << ", first " << c.dir_before_contents;
    }
}

// Gives each test its own temporary directory, open as dir_fd_, with fresh options and a zero exit
// status.
class PredDelete : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(nullptr, mkdtemp(dir_));
        dir_fd_ = open(dir_, O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir_fd_, 0);
        init_options(&options);
        // pred_delete sets the status to 1 on failure and does not clear it on success, so a zero
        // afterwards means something only from a zero start.
        state.exit_status = 0;
    }
    void TearDown() override {
        state.exit_status = 0;
        close(dir_fd_);
        remove_tree(AT_FDCWD, dir_);
    }

    // Looks at the entry itself, so a link counts as present even when its target is gone.
    bool present(const char *name) const {
        struct stat st;
        return fstatat(dir_fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Deletes `name` as the visitor would present it: with its status read, or
    // without any.
    bool remove(const char *name, bool with_status, int dir_fd) {
        // Zeroed fields make this a start point (depth 0) not reached through a link, so the check
        // for a final "." applies to the name.
        Visit visit = {};
        visit.path = visit.access_name = name;
        visit.dir_fd = dir_fd;
        if (with_status) {
            struct stat st;
            EXPECT_EQ(0, fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW)) << name;
            know_status(&visit, &st, 0);
        }
        return pred_delete(&visit, nullptr);
    }
    bool remove(const char *name, bool with_status) { return remove(name, with_status, dir_fd_); }

    // mkdtemp writes the chosen name over the X's, so this must be a writable array; each test has
    // a new fixture object and so a fresh template.
    char dir_[32] = "/tmp/control_test.XXXXXX";
    int dir_fd_ = -1;
};

TEST_F(PredDelete, RemovesFilesLinksAndEmptyDirectoriesRelativeToTheDirectory) {
    ASSERT_EQ(0, mkdirat(dir_fd_, "empty", 0755));
    // Without a status the type is taken as 0, not a directory: the plain unlinkat fails with
    // EISDIR and the second try, with AT_REMOVEDIR, succeeds.
    ASSERT_EQ(0, mkdirat(dir_fd_, "untyped", 0755));
    ASSERT_EQ(0, mkdirat(dir_fd_, "target", 0755));
    ASSERT_EQ(0, symlinkat("target", dir_fd_, "link"));
    close(openat(dir_fd_, "file", O_WRONLY | O_CREAT, 0644));
    const struct {
        const char *name;
        bool with_status;
    } cases[] = {
        {"file", false},
        {"link", true}, // the link, never what it points to
        {"empty", true},
        {"untyped", false}, // refused as a file, removed as a directory
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(remove(c.name, c.with_status)) << c.name;
        EXPECT_FALSE(present(c.name)) << c.name;
    }
    EXPECT_TRUE(present("target"));
    EXPECT_EQ(0, state.exit_status);
}

TEST_F(PredDelete, DotIsKept) {
    // The working directory belongs to the whole process, so it is kept open here and restored
    // before TearDown removes the temporary one.
    const int here = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(here, 0);
    ASSERT_EQ(0, fchdir(dir_fd_));
    EXPECT_TRUE(remove(".", true, AT_FDCWD));
    ASSERT_EQ(0, fchdir(here));
    close(here);
    struct stat st;
    EXPECT_EQ(0, stat(dir_, &st));
    EXPECT_EQ(0, state.exit_status);
}

// With a status, "full" goes straight to the directory removal; without one it gets there after
// EISDIR. The message carries the errno of the last attempt, so both ways report the same text.
TEST_F(PredDelete, FailureIsReportedAndFalse) {
    ASSERT_EQ(0, mkdirat(dir_fd_, "full", 0755));
    close(openat(dir_fd_, "full/inside", O_WRONLY | O_CREAT, 0644));
    for (bool with_status : {true, false}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(remove("full", with_status));
        const std::string err = testing::internal::GetCapturedStderr();
        // The search starts at the colon because error() prints the program's name before it.
        EXPECT_NE(std::string::npos, err.find(": cannot delete `full': Directory not empty\n"))
            << err;
        EXPECT_EQ(1, state.exit_status);
        EXPECT_TRUE(present("full/inside"));
        // Cleared so that the second round has to set it again by itself.
        state.exit_status = 0;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(remove("missing", false));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                     ": cannot delete `missing': No such file or directory\n"));
    EXPECT_EQ(1, state.exit_status);
}

} // namespace
