// The reading threads on a file system that answers slowly (passfs, a FUSE pass-through
// with a fixed delay per request): the directories are read by several threads at once,
// not by one while the others sleep. Counted with strace, per thread; no timing.
#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"
#include "trace.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// The threads of a dirquest run, from an strace -f log of execve and getdents64: how
// many threads other than the first read directories.
int reading_threads_besides_the_walk(const std::string &log_path) {
    std::ifstream log(log_path);
    std::string line;
    std::string walk;
    std::set<std::string> readers;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::string tid, call;
        words >> tid >> call;
        if (walk.empty() && call.rfind("execve(", 0) == 0)
            walk = tid;
        else if (call.rfind("getdents64(", 0) == 0 && tid != walk)
            readers.insert(tid);
    }
    return static_cast<int>(readers.size());
}

} // namespace

TEST(ReadAheadLatency, SeveralThreadsReadASlowFileSystem) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    for (int d = 0; d < 8; d++)
        for (int s = 0; s < 3; s++)
            t.file("src/d" + std::to_string(d) + "/s" + std::to_string(s) + "/f");
    // 5 ms a request: far longer than a sleeping thread takes to wake up, so every
    // thread woken for a directory finds one to read.
    Mounts m;
    PassfsOptions slow;
    slow.use_ino = true;
    slow.delay_us = 5000;
    const std::string point = t.dir("mnt");
    ASSERT_EQ("", mount_passfs(m, t.path("src"), point, slow));

    // What one thread gives, from the source itself (the same names in the same order).
    const Result one = dirquest({"-j1", t.path("src"), "-printf", "%P\\n"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string log = t.path("strace.log");
    const RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
    const Result four = run(strace_path(),
                            {"-f", "-qq", "-o", log, "-e", "trace=execve,getdents64", DQ, "-j4",
                             point, "-printf", "%P\\n"},
                            opts);
    EXPECT_RAN(four, one.out, "", 0);
    // Before wake-ups were made whenever the lock was released, one thread read every
    // directory and the three others never woke.
    EXPECT_GE(reading_threads_besides_the_walk(log), 3) << contents(log);
}
