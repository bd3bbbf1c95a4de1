// The walk's economy of status calls, counted with strace: under -P the files whose
// type the directory records give are never examined unless the expression needs it.
#include "harness.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace e2e;

namespace {

const char *const STRACE = "/usr/bin/strace";

// Lines of an strace log that record a call (not exits or signals).
int count_calls(const std::string &log_path) {
    std::ifstream log(log_path);
    std::string line;
    int calls = 0;
    while (std::getline(log, line))
        if (line.find('(') != std::string::npos && line.find("+++") == std::string::npos &&
            line.find("---") == std::string::npos)
            calls++;
    return calls;
}

// The status calls of one run of dirquest with `args` in `t`.
int status_calls(const TempTree &t, const std::vector<std::string> &args, Result *r) {
    const std::string log = t.path("strace.log");
    std::vector<std::string> strace_args = {"-f", "-qq", "-o", log, "-e", "trace=%%stat", DQ};
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    // The leak checker of sanitized builds cannot run under ptrace.
    RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
    opts.cwd = t.root();
    *r = run(STRACE, strace_args, opts);
    return count_calls(log);
}

} // namespace

TEST(WalkSyscalls, StatusCallsFollowTheDirectoriesNotTheFiles) {
    if (access(STRACE, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    Result probe = run(STRACE, {"-qq", "-o", "/dev/null", "/bin/true"});
    if (probe.status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace not permitted?): " << probe.err;

    TempTree t;
    const int dirs = 30, files = 100;
    for (int d = 0; d < dirs; d++)
        for (int f = 0; f < files; f++)
            t.file("tree/d" + std::to_string(d) + "/f" + std::to_string(f));
    const int walked_dirs = dirs + 1;

    const struct {
        std::vector<std::string> args;
        size_t lines;
    } cases[] = {
        {{"-P", "tree"}, size_t(walked_dirs + dirs * files)},
        {{"-P", "tree", "-name", "f7", "-print"}, size_t(dirs)},
    };
    for (const auto &c : cases) {
        Result r;
        const int calls = status_calls(t, c.args, &r);
        SCOPED_TRACE(testing::Message() << c.args.back() << ": " << calls << " status calls");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.lines, size_t(std::count(r.out.begin(), r.out.end(), '\n')));
        // Three per directory (its own status, the check on entering it, the check of
        // ".." on the way back) and some at start-up; one per file would be over 3000.
        EXPECT_LE(calls, 4 * walked_dirs + 40);
        EXPECT_GE(calls, walked_dirs);
    }
}
