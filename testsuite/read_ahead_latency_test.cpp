// The reading threads on a file system that answers slowly (passfs, a FUSE pass-through
// with a fixed delay per request): the directories are read by several threads at once,
// not by one while the others sleep, and the automatic number of threads grows there
// (and not on a warm cache). Counted with strace, per thread, and from -D threads; no
// timing.
#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"
#include "trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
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

namespace {

// What "-D threads" says of the threads: how many there were at the start and the most
// running at once; of the descriptors: the most held and the bound. False without it.
struct ThreadFigures {
    int at_start = 0;
    int most = 0;
    size_t peak_descriptors = 0;
    size_t descriptors = 0;
};
bool thread_figures(const std::string &err, ThreadFigures *f) {
    const size_t at = err.find("read ahead: ");
    return at != std::string::npos &&
           sscanf(err.c_str() + at,
                  "read ahead: %*u directories, %*u statuses, at most %zu of %zu descriptors,"
                  " %*u read again, threads %d..%d",
                  &f->peak_descriptors, &f->descriptors, &f->at_start, &f->most) == 4;
}

// Four directories in each down to the third level (85 directories, a file in each):
// enough read at once for many threads.
void make_bushy_tree(TempTree &t, const std::string &top) {
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            for (int c = 0; c < 4; c++) {
                const std::string mid = top + "/d" + std::to_string(a) + "/d" + std::to_string(b);
                t.file(mid + "/d" + std::to_string(c) + "/f");
                t.file(mid + "/f");
                t.file(top + "/d" + std::to_string(a) + "/f");
            }
    t.file(top + "/f");
}

// The programs this test starts run on the first `count` processors of its mask while
// one lives; the mask is given back after.
class AffinityScope {
  public:
    explicit AffinityScope(int count) {
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; saved_ok_ && cpu < CPU_SETSIZE && kept < count; cpu++)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &fewer);
                kept++;
            }
        set_ = saved_ok_ && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~AffinityScope() {
        if (set_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool set() const { return set_; }

  private:
    cpu_set_t saved_;
    bool saved_ok_ = false;
    bool set_ = false;
};

// A bushy tree and its passfs mount answering after `delay_us`, with what one thread
// prints of it (from the source).
struct SlowTree {
    TempTree t;
    Mounts m;
    std::string point;
    Result one;
    std::string mount(unsigned delay_us, bool allow_other = false) {
        make_bushy_tree(t, "src");
        PassfsOptions slow;
        slow.use_ino = true;
        slow.delay_us = delay_us;
        slow.allow_other = allow_other;
        point = t.dir("mnt");
        one = dirquest({"-j1", t.path("src"), "-printf", "%P\\n"});
        return mount_passfs(m, t.path("src"), point, slow);
    }
};

} // namespace

// On a file system that makes every reading wait, the automatic number grows past the
// one it started with; -jN stays at N. The same output as one thread either way.
TEST(ReadAheadThreads, AutomaticNumberGrowsOnASlowFileSystemMinusJStaysPut) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    if (affinity_processors() < 2)
        GTEST_SKIP() << "one processor: the walk reads alone without -j";
    SlowTree slow;
    ASSERT_EQ("", slow.mount(2000));
    ASSERT_EQ(slow.one.status, 0) << slow.one.err;
    ThreadFigures f;
    const Result automatic = dirquest({"-D", "threads", slow.point, "-printf", "%P\\n"});
    EXPECT_EQ(slow.one.out, automatic.out);
    EXPECT_EQ(0, automatic.status);
    ASSERT_TRUE(thread_figures(automatic.err, &f)) << automatic.err;
    EXPECT_EQ(std::min(affinity_processors(), 8), f.at_start) << automatic.err;
    EXPECT_GT(f.most, f.at_start) << automatic.err;
    EXPECT_LE(f.most, 64) << automatic.err;

    const Result four = dirquest({"-j4", "-D", "threads", slow.point, "-printf", "%P\\n"});
    EXPECT_EQ(slow.one.out, four.out);
    ASSERT_TRUE(thread_figures(four.err, &f)) << four.err;
    EXPECT_EQ(4, f.at_start);
    EXPECT_EQ(4, f.most);
}

// On a warm cache the readings keep the threads on their processors: the automatic
// number stays the one it started with, one per processor of the affinity mask (on one
// processor the walk reads alone).
TEST(ReadAheadThreads, AutomaticNumberStaysPutOnAWarmCache) {
    TempTree t;
    make_bushy_tree(t, "warm");
    const Result one = dirquest({"-j1", "warm"}, in(t));
    ASSERT_EQ(0, one.status) << one.err;
    const int processors = affinity_processors();
    for (int count : {processors, 2, 1}) {
        if (count > processors)
            continue;
        AffinityScope scope(count);
        ASSERT_TRUE(scope.set());
        const Result warm = dirquest({"-D", "threads", "warm"}, in(t));
        EXPECT_EQ(one.out, warm.out);
        if (count == 1) {
            EXPECT_EQ("", warm.err);
            continue;
        }
        ThreadFigures f;
        ASSERT_TRUE(thread_figures(warm.err, &f)) << warm.err;
        EXPECT_EQ(std::min(count, 8), f.at_start) << count << " processors";
        EXPECT_EQ(f.at_start, f.most) << count << " processors";
    }
}

// The threads added while the readings waited are parked once they no longer wait: a
// slow file system is walked, and below one of its last directories a large part on a
// warm cache (a tmpfs mounted there), more than the threads may read ahead, where the
// readings keep them on their processors.
TEST(ReadAheadThreads, ThreadsAddedOnASlowPartParkOnAFastOne) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    if (affinity_processors() < 2)
        GTEST_SKIP() << "one processor: the walk reads alone without -j";
    TempTree t;
    Mounts m;
    make_bushy_tree(t, "src");
    PassfsOptions slow;
    slow.use_ino = true;
    slow.delay_us = 2000;
    ASSERT_EQ("", mount_passfs(m, t.path("src"), t.dir("mnt"), slow));
    const std::string fast = "mnt/d3/d3/d3";
    ASSERT_EQ("", mount_tmpfs(m, t.path(fast)));
    // Made through a descriptor of its top: a path would be looked up on the slow one
    // for each directory.
    const int top = open(t.path(fast).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, top);
    for (int k = 0; k < 80; k++) {
        char name[32];
        snprintf(name, sizeof name, "s%d", k);
        ASSERT_EQ(0, mkdirat(top, name, 0755));
        for (int j = 0; j < 50; j++) {
            snprintf(name, sizeof name, "s%d/d%d", k, j);
            ASSERT_EQ(0, mkdirat(top, name, 0755));
        }
    }
    close(top);
    const Result one = dirquest({"-j1", "mnt"}, in(t));
    // A quarter of 8,192 descriptors to read ahead with: half the fast part.
    RunOptions opts = in(t);
    opts.limits = {{RLIMIT_NOFILE, 8192}};
    const Result automatic = dirquest({"-D", "threads", "mnt"}, opts);
    ASSERT_EQ(0, automatic.status) << automatic.err;
    EXPECT_EQ(sorted_lines(one.out), sorted_lines(automatic.out));
    int at_start = 0, most = 0, parked = 0;
    const size_t at = automatic.err.find("threads ");
    ASSERT_NE(std::string::npos, at) << automatic.err;
    ASSERT_EQ(3, sscanf(automatic.err.c_str() + at, "threads %d..%d (%d parked)", &at_start, &most,
                        &parked))
        << automatic.err;
    EXPECT_GT(most, at_start) << automatic.err;
    EXPECT_GT(parked, 0) << automatic.err;
}

// However many threads the slow file system calls for, the descriptors they hold stay
// within their bound, a quarter of what is free, and the threads within half of it:
// with the automatic number and -j64, under low limits on open files, nothing is lost.
TEST(ReadAheadThreads, GrowingThreadsKeepToTheDescriptorBudget) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    SlowTree slow;
    ASSERT_EQ("", slow.mount(1000));
    for (rlim_t limit : {256, 64, 24}) {
        for (const char *threads : {"", "-j64"}) {
            RunOptions opts;
            opts.limits = {{RLIMIT_NOFILE, limit}};
            std::vector<std::string> args = {"-D", "threads", slow.point, "-printf", "%P\\n"};
            if (*threads != '\0')
                args.insert(args.begin(), threads);
            const Result r = dirquest(args, opts);
            const std::string what = std::to_string(limit) + " descriptors " + threads;
            EXPECT_EQ(slow.one.out, r.out) << what;
            EXPECT_EQ(0, r.status) << what << r.err;
            ThreadFigures f;
            if (!thread_figures(r.err, &f)) {
                // Too few descriptors to spare for threads (or one processor and no
                // -j): the walk read alone.
                EXPECT_EQ("", r.err) << what;
                EXPECT_TRUE(limit < 64 || (*threads == '\0' && affinity_processors() < 2)) << what;
                continue;
            }
            EXPECT_LE(f.peak_descriptors, f.descriptors) << what;
            EXPECT_LE(f.descriptors, limit / 4) << what;
            EXPECT_LE(f.most, static_cast<int>(f.descriptors / 2)) << what;
        }
    }
}

// Threads that cannot be had (the limit on the processes of a user counts threads) are
// threads fewer, at the start or later, never a failed walk: on two processors the
// automatic number starts at two and grows to what the limit leaves. Run as an
// unprivileged user, whom the limit binds; how many threads that user has elsewhere on
// the machine only changes how soon they run short.
TEST(ReadAheadThreads, ThreadsThatCannotBeHadAreThreadsFewer) {
    REQUIRE_ROOT("runs the walk as another user on a FUSE mount");
    DQ_SKIP_IF_MISSING(missing_passfs());
    SlowTree slow;
    ASSERT_EQ("", slow.mount(1000, true));
    slow.t.give_to_unprivileged();
    AffinityScope scope(2);
    for (rlim_t tasks : {1, 3, 5}) {
        // The leak checker of a sanitized build needs a task of its own at the end.
        RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
        opts.unprivileged = true;
        opts.limits = {{RLIMIT_NPROC, tasks}};
        const Result r = dirquest({"-D", "threads", slow.point, "-printf", "%P\\n"}, opts);
        EXPECT_EQ(slow.one.out, r.out) << tasks << " tasks";
        EXPECT_EQ(0, r.status) << tasks << " tasks: " << r.err;
        ThreadFigures f;
        if (thread_figures(r.err, &f)) {
            EXPECT_LE(f.at_start, 2) << r.err;
            EXPECT_LT(f.most, static_cast<int>(tasks)) << r.err;
        } else {
            EXPECT_EQ("", r.err) << tasks << " tasks";
        }
    }
}

// A walk of a FUSE mount asks the server what a walk must, five requests a directory
// (the open's LOOKUP and OPENDIR, two READDIR, RELEASEDIR), with one thread or many,
// and no GETATTR for a directory's identity: the open has just looked it up, and the
// kernel answers from that. A sixth request a directory made -j1 a fifth slower than
// the floor there, and every reading thread's directory a sixth slower.
TEST(SlowFileSystem, NoStatusOfEachDirectoryIsAsked) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    TempTree t;
    make_bushy_tree(t, "src");
    const int directories = 85;
    const Result one = dirquest({"-j1", t.path("src"), "-printf", "%P\\n"});
    for (const char *threads : {"-j1", "-j8", ""}) {
        Mounts m;
        PassfsOptions counted;
        counted.use_ino = true;
        counted.count_file = t.path("count");
        unlink(counted.count_file.c_str()); // the last run's
        ASSERT_EQ("", mount_passfs(m, t.path("src"), t.dir("mnt"), counted));
        std::vector<std::string> args = {t.path("mnt"), "-printf", "%P\\n"};
        if (*threads != '\0')
            args.insert(args.begin(), threads);
        EXPECT_RAN(dirquest(args), one.out, "", 0);
        // Its count is written once it has ended, whatever its status (the kernel may
        // end the connection while it waits for its last request).
        m.end_fuse();
        std::ifstream count(t.path("count"));
        unsigned long served = 0;
        ASSERT_TRUE(count >> served);
        EXPECT_LE(served, 5u * directories + 5) << threads;
    }
}
