// The main routine of the test programs: GoogleTest's, with a listener that
// writes every skipped test and its reason to the skip log, when DQ_SKIP_LOG names
// the log's directory. ctest counts a skipped test as passed; `make check` reads
// the log afterwards and sums it up (testsuite/skip_summary).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class SkipLog : public ::testing::EmptyTestEventListener {
  public:
    explicit SkipLog(std::string dir) : dir_(std::move(dir)) {}

  private:
    // One line per skipped test: its name, a tab, the first line of its reason.
    void OnTestEnd(const ::testing::TestInfo &test) override {
        const ::testing::TestResult &result = *test.result();
        if (!result.Skipped())
            return;
        std::string reason;
        for (int k = 0; k < result.total_part_count() && reason.empty(); ++k)
            if (result.GetTestPartResult(k).skipped())
                reason = result.GetTestPartResult(k).message();
        reason = reason.substr(0, reason.find('\n'));
        if (reason.empty())
            reason = "no reason given";
        const std::string line =
            std::string(test.test_suite_name()) + "." + test.name() + "\t" + reason + "\n";
        // One file per process: test programs run side by side.
        mkdir(dir_.c_str(), 0755);
        const std::string file = dir_ + "/" + std::to_string(getpid());
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (write(fd, line.data(), line.size()) < 0) {
            // Nothing to do: the summary is a convenience, the test's outcome stands.
        }
        close(fd);
    }

    std::string dir_;
};

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *dir = getenv("DQ_SKIP_LOG"); dir != nullptr && *dir != '\0')
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(dir));
    return RUN_ALL_TESTS();
}
