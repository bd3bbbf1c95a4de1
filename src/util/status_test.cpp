// The status routines on a small fixture, the birth-time record and the error
// rules of obtain_status.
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

std::string prog() {
    return std::string(program_invocation_name) + ": ";
}

// A directory holding f, to_f -> f, dead -> nowhere; state.cwd_dir_fd points at it.
class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/dq-status-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
        ASSERT_EQ(0, close(open((dir_ + "/f").c_str(), O_CREAT | O_WRONLY, 0644)));
        ASSERT_EQ(0, symlink("f", (dir_ + "/to_f").c_str()));
        ASSERT_EQ(0, symlink("nowhere", (dir_ + "/dead").c_str()));
        init_options(&options);
        saved_state_ = state;
        state = SearchState{};
        state.cwd_dir_fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(state.cwd_dir_fd, 0);
    }
    void TearDown() override {
        close(state.cwd_dir_fd);
        state = saved_state_;
        init_options(&options);
        for (const char *name : {"/f", "/to_f", "/dead"})
            unlink((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
    SearchState saved_state_;
};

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
        state.current_depth = c.depth;
        struct stat st;
        errno = 0;
        const int result = c.fn(c.name, &st);
        if (c.type != 0) {
            EXPECT_EQ(0, result) << "case " << index;
            EXPECT_EQ(c.type, st.st_mode & S_IFMT) << "case " << index;
        } else {
            EXPECT_EQ(-1, result) << "case " << index;
            EXPECT_EQ(c.error, errno) << "case " << index;
        }
        ++index;
    }
}

TEST_F(StatusTest, DebugStatTracesEveryCallAndTheFallback) {
    options.debug_flags = DEBUG_STAT;
    select_follow_mode(FOLLOW_ALWAYS);
    ASSERT_EQ(&debug_stat, options.stat_fn);
    struct stat st;
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn("dead", &st));
    EXPECT_EQ(0, options.stat_fn("to_f", &st));
    EXPECT_EQ("debug_stat (dead)\n"
              "fallback_stat(): stat(dead) failed; falling back on lstat()\n"
              "debug_stat (to_f)\n",
              GetCapturedStderr());
    EXPECT_TRUE(S_ISREG(st.st_mode));

    select_follow_mode(FOLLOW_NEVER);
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn("to_f", &st));
    EXPECT_EQ("debug_stat (to_f)\n", GetCapturedStderr());
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Without the flag, following a dangling link is silent.
    options.debug_flags = 0;
    select_follow_mode(FOLLOW_ALWAYS);
    CaptureStderr();
    EXPECT_EQ(0, options.stat_fn("dead", &st));
    EXPECT_EQ("", GetCapturedStderr());
}

TEST_F(StatusTest, BirthTimeIsReadForTheFileOfTheStatus) {
    struct statx sx;
    ASSERT_EQ(0, statx(state.cwd_dir_fd, "f", AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx));
    struct stat st;
    ASSERT_EQ(0, stat_nofollow("f", &st));
    struct timespec birth = {};
    if (sx.stx_mask & STATX_BTIME) {
        ASSERT_TRUE(read_birth_time(state.cwd_dir_fd, "f", &st, &birth));
        EXPECT_EQ(sx.stx_btime.tv_sec, birth.tv_sec);
        EXPECT_EQ(static_cast<long>(sx.stx_btime.tv_nsec), birth.tv_nsec);
    } else {
        EXPECT_FALSE(read_birth_time(state.cwd_dir_fd, "f", &st, &birth));
    }
    // A name that is no longer the file of the status, or is gone, has none.
    struct stat other = st;
    other.st_ino++;
    EXPECT_FALSE(read_birth_time(state.cwd_dir_fd, "f", &other, &birth));
    EXPECT_FALSE(read_birth_time(state.cwd_dir_fd, "missing", &st, &birth));
}

// A status routine under test control.
int fake_calls;
int fake_errno;
mode_t fake_mode;
int fake_stat(const char *, struct stat *buf) {
    ++fake_calls;
    if (fake_errno != 0) {
        errno = fake_errno;
        return -1;
    }
    *buf = {};
    buf->st_mode = fake_mode;
    return 0;
}

TEST_F(StatusTest, ObtainStatusReportsFailures) {
    options.stat_fn = fake_stat;
    struct Case {
        int error;
        bool ignore_race;
        std::string message; // after the program name; "" for silence
    };
    const Case cases[] = {
        {ENOENT, false, "`dir/it\\'s': No such file or directory\n"},
        {ENOENT, true, ""},
        {EACCES, true, "`dir/it\\'s': Permission denied\n"},
    };
    for (const Case &c : cases) {
        fake_errno = c.error;
        options.ignore_readdir_race = c.ignore_race;
        state.exit_status = 0;
        state.have_stat = false;
        struct stat st;
        CaptureStderr();
        EXPECT_EQ(-1, obtain_status("dir/it's", "it's", &st));
        EXPECT_EQ(c.message.empty() ? "" : prog() + c.message, GetCapturedStderr());
        EXPECT_EQ(c.message.empty() ? 0 : 1, state.exit_status);
        EXPECT_FALSE(state.have_stat);
    }
}

TEST_F(StatusTest, ObtainStatusWarnsAboutModeZeroAndReusesHeldStatus) {
    options.stat_fn = fake_stat;
    fake_errno = 0;
    fake_mode = 0;
    fake_calls = 0;
    struct stat st;
    CaptureStderr();
    EXPECT_EQ(0, obtain_status("dir/zero", "zero", &st));
    EXPECT_EQ(prog() + "Warning: file `zero' appears to have mode 0000\n", GetCapturedStderr());
    EXPECT_EQ(0, state.exit_status);
    EXPECT_TRUE(state.have_stat);
    EXPECT_TRUE(state.have_type);

    // Already held: no second call, the type comes from the buffer.
    st.st_mode = S_IFDIR | 0755;
    EXPECT_EQ(0, obtain_status("dir/zero", "zero", &st));
    EXPECT_EQ(1, fake_calls);
    EXPECT_EQ(static_cast<uint32_t>(S_IFDIR | 0755), state.file_type);
}

TEST(FileErrors, ReportAndDie) {
    init_options(&options);
    const int saved_status = state.exit_status;
    state.exit_status = 0;
    errno = EACCES;
    CaptureStderr();
    report_file_error("a\tb");
    EXPECT_EQ(prog() + "`a\\tb': Permission denied\n", GetCapturedStderr());
    EXPECT_EQ(1, state.exit_status);
    state.exit_status = saved_status;

    EXPECT_EXIT(
        {
            errno = ENOENT;
            die_on_file_error("ref");
        },
        ::testing::ExitedWithCode(1), "`ref': No such file or directory");
}

} // namespace
