// The status routines on a small fixture and the birth-time record.
#include "util/status.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The prefix glibc's error puts before each message, taken at run time because it depends on how
// the test was started.
std::string prog() {
    return std::string(program_invocation_name) + ": ";
}

// A directory holding f, to_f -> f, dead -> nowhere; dir_fd_ is open on it.
class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char templ[] = "/tmp/dq-status-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
        // A failed open gives -1, which close rejects, so this one check covers both calls.
        ASSERT_EQ(0, close(open((dir_ + "/f").c_str(), O_CREAT | O_WRONLY, 0644)));
        ASSERT_EQ(0, symlink("f", (dir_ + "/to_f").c_str()));
        ASSERT_EQ(0, symlink("nowhere", (dir_ + "/dead").c_str()));
        // The routines read the global options, so each test starts from the defaults and TearDown
        // puts them back for the tests that follow.
        init_options(&options);
        dir_fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir_fd_, 0);
    }
    void TearDown() override {
        close(dir_fd_);
        init_options(&options);
        // rmdir removes only an empty directory, so the entries go first. A test that creates
        // another file in the fixture must add it here.
        for (const char *name : {"/f", "/to_f", "/dead"})
            unlink((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
    int dir_fd_ = -1;
};

// Runs each routine directly, without options.stat_fn, on a good link, a dangling one and names
// that cannot be resolved. stat_follow_args differs by depth: to_f is a regular file at depth 0
// and a link at depth 1.
TEST_F(StatusTest, FollowPolicies) {
    struct Case {
        StatFunc fn;
        int depth;
        const char *name;
        mode_t type; // 0: fails with `error`
        int error;
    };
    const Case cases[] = {
        {stat_nofollow, 1, "to_f", S_IFLNK, 0},
        {stat_nofollow, 1, "dead", S_IFLNK, 0},
        {stat_follow, 1, "to_f", S_IFREG, 0},
        {stat_follow, 1, "dead", S_IFLNK, 0}, // the link's own status
        {stat_follow, 1, "missing", 0, ENOENT},
        {stat_follow, 1, "f/x", 0, ENOTDIR},
        {stat_follow_args, 0, "to_f", S_IFREG, 0},
        {stat_follow_args, 0, "dead", S_IFLNK, 0},
        {stat_follow_args, 1, "to_f", S_IFLNK, 0},
    };
    int index = 0;
    for (const Case &c : cases) {
        struct stat st;
        // Cleared so that an error left by an earlier case cannot pass for this one's.
        errno = 0;
        const int result = c.fn(dir_fd_, c.name, c.depth, &st);
        if (c.type != 0) {
            EXPECT_EQ(0, result) << "case " << index;
            EXPECT_EQ(c.type, st.st_mode & S_IFMT) << "case " << index;
        } else {
            // For stat_follow both errors lead to the fallback, which fails the same way on these
            // names, so the errno seen here is that of the second attempt.
            EXPECT_EQ(-1, result) << "case " << index;
            EXPECT_EQ(c.error, errno) << "case " << index;
        }
        ++index;
    }
}

TEST_F(StatusTest, DebugStatTracesEveryCallAndTheFallback) {
    options.debug_flags = DEBUG_STAT;
    // Must follow the setting of debug_flags, from which it picks debug_stat.
    select_follow_mode(FOLLOW_ALWAYS);
    ASSERT_EQ(&debug_stat, options.stat_fn);
    struct stat st;
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn(dir_fd_, "dead", 1, &st));
    EXPECT_EQ(0, options.stat_fn(dir_fd_, "to_f", 1, &st));
    // The dangling link takes two lines, the call and its fallback; the good link takes one.
    EXPECT_EQ("debug_stat (dead)\n"
              "fallback_stat(): stat(dead) failed; falling back on lstat()\n"
              "debug_stat (to_f)\n",
              GetCapturedStderr());
    // st was filled by the last call, for to_f, so following it gives the regular file f.
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // The routine stays debug_stat and only the mode changes, so the same call now reports the
    // link itself.
    select_follow_mode(FOLLOW_NEVER);
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn(dir_fd_, "to_f", 1, &st));
    EXPECT_EQ("debug_stat (to_f)\n", GetCapturedStderr());
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Without the flag, following a dangling link is silent.
    options.debug_flags = 0;
    // Clearing the flag alone would leave debug_stat in stat_fn; selecting again installs
    // stat_follow, which calls the same fallback without a trace.
    select_follow_mode(FOLLOW_ALWAYS);
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn(dir_fd_, "dead", 1, &st));
    EXPECT_EQ("", GetCapturedStderr());
}

TEST_F(StatusTest, BirthTimeIsReadForTheFileOfTheStatus) {
    struct statx sx;
    // Asks statx directly first, because whether a birth time exists depends on the file system
    // holding the fixture; the test then expects read_birth_time to agree either way.
    ASSERT_EQ(0, statx(dir_fd_, "f", AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx));
    struct stat st;
    ASSERT_EQ(0, stat_nofollow(dir_fd_, "f", 1, &st));
    struct timespec birth = {};
    if (sx.stx_mask & STATX_BTIME) {
        ASSERT_TRUE(read_birth_time(dir_fd_, "f", &st, &birth));
        EXPECT_EQ(sx.stx_btime.tv_sec, birth.tv_sec);
        EXPECT_EQ(static_cast<long>(sx.stx_btime.tv_nsec), birth.tv_nsec);
    } else {
        EXPECT_FALSE(read_birth_time(dir_fd_, "f", &st, &birth));
    }
    // A name that is no longer the file of the status, or is gone, has none.
    struct stat other = st;
    // One inode number off is enough for the identity check to refuse the file, as if the name had
    // been replaced after its status was read.
    other.st_ino++;
    EXPECT_FALSE(read_birth_time(dir_fd_, "f", &other, &birth));
    // Here statx itself fails, which also gives false.
    EXPECT_FALSE(read_birth_time(dir_fd_, "missing", &st, &birth));
}

TEST(FileErrors, ReportAndDie) {
    // Sets the locale quoting style, which the expected messages below rely on.
    init_options(&options);
    // state is shared by the whole test program, so its exit status is put back after the check.
    const int saved_status = state.exit_status;
    state.exit_status = 0;
    errno = EACCES;
    CaptureStderr();
    // The tab in the name must come out as the two characters \t, which shows that the name went
    // through the quoting.
    report_file_error("a\tb");
    EXPECT_EQ(prog() + "`a\\tb': Permission denied\n", GetCapturedStderr());
    EXPECT_EQ(1, state.exit_status);
    state.exit_status = saved_status;

    // die_on_file_error ends its process, so it runs in a child, and the status it raises there
    // does not reach this one. The pattern need only occur somewhere in the child's standard
    // error, so the program name is left out.
    EXPECT_EXIT(
        {
            errno = ENOENT;
            die_on_file_error("ref");
        },
        ::testing::ExitedWithCode(1), "`ref': No such file or directory");
}

} // namespace
