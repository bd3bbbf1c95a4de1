// The error rules of obtain_status, with a status routine under test control.
#include "walk/visit.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>

#include "util/options.h"
#include "util/state.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Messages are expected to start with the name the program was invoked by, so the prefix is read
// from glibc at run time rather than fixed.
std::string prog() {
    return std::string(program_invocation_name) + ": ";
}

Visit visit_of(const char *path, const char *name) {
    Visit visit = {};
    visit.path = path;
    visit.access_name = name;
    visit.dir_fd = AT_FDCWD;
    visit.depth = 1;
    return visit;
}

// The tests change the global options and state, so both are put back after each one; otherwise
// fake_stat or an exit status of 1 would leak into later tests.
class ObtainStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        init_options(&options);
        saved_status_ = state.exit_status;
    }
    void TearDown() override {
        init_options(&options);
        state.exit_status = saved_status_;
    }
    int saved_status_ = 0;
};

// A status routine under test control.
int fake_calls;
// 0 makes fake_stat succeed; another value becomes the errno of its failure.
int fake_errno;
mode_t fake_mode;
// Ignores the directory and name, so no file has to exist. Failed calls count too, and leave buf
// untouched.
int fake_stat(int, const char *, int, struct stat *buf) {
    ++fake_calls;
    if (fake_errno != 0) {
        errno = fake_errno;
        return -1;
    }
    *buf = {};
    buf->st_mode = fake_mode;
    return 0;
}

TEST_F(ObtainStatus, ObtainStatusReportsFailures) {
    options.stat_fn = fake_stat;
    struct Case {
        int error;
        bool ignore_race;
        std::string message; // after the program name; "" for silence
    };
    // The race option silences ENOENT alone: EACCES is still reported with it on. The quote in the
    // name comes out escaped.
    const Case cases[] = {
        {ENOENT, false, "`dir/it\\'s': No such file or directory\n"},
        {ENOENT, true, ""},
        {EACCES, true, "`dir/it\\'s': Permission denied\n"},
    };
    for (const Case &c : cases) {
        fake_errno = c.error;
        options.ignore_readdir_race = c.ignore_race;
        // A reported case leaves 1 here, which would fail a silent case after it.
        state.exit_status = 0;
        Visit visit = visit_of("dir/it's", "it's");
        CaptureStderr();
        EXPECT_EQ(-1, obtain_status(&visit));
        EXPECT_EQ(c.message.empty() ? "" : prog() + c.message, GetCapturedStderr());
        EXPECT_EQ(c.message.empty() ? 0 : 1, state.exit_status);
        EXPECT_FALSE(visit.have_stat);
    }
}

TEST_F(ObtainStatus, ObtainStatusWarnsAboutModeZeroAndReusesHeldStatus) {
    options.stat_fn = fake_stat;
    fake_errno = 0;
    fake_mode = 0;
    fake_calls = 0;
    Visit visit = visit_of("dir/zero", "zero");
    CaptureStderr();
    EXPECT_EQ(0, obtain_status(&visit));
    EXPECT_EQ(prog() + "Warning: file `zero' appears to have mode 0000\n", GetCapturedStderr());
    // Not set in this test: the 0 relies on TearDown having undone the other test's changes.
    EXPECT_EQ(0, state.exit_status);
    EXPECT_TRUE(visit.have_stat);
    EXPECT_TRUE(visit.have_type);

    // Already held: no second call, the type comes from the status held.
    visit.status.st_mode = S_IFDIR | 0755;
    EXPECT_EQ(0, obtain_status(&visit));
    EXPECT_EQ(1, fake_calls);
    // The type keeps the permission bits, 040755 rather than 040000; a second fake_stat call would
    // have given 0.
    EXPECT_EQ(static_cast<uint32_t>(S_IFDIR | 0755), visit.file_type);
}

} // namespace
