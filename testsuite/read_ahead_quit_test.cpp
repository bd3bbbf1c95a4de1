// A walk that ends early (-quit) with reading threads: the threads never cross into
// another file system (an automount point the walk never reaches would be mounted),
// and they stop when the walk stops, as the system calls they make show.
#include "harness.h"
#include "requirements.h"
#include "test_mounts.h"
#include "trace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

using namespace e2e;

namespace {

std::string real_path(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// One system call of the log of `strace -f -y`: the thread that made it and the line.
struct TracedCall {
    std::string tid;
    std::string text;
};

// Runs dirquest with `args` in `tree` under `strace -f -y` (descriptors shown with
// their paths), tracing `calls`. The calls in the order strace saw them begin (the
// ends of interrupted ones left out); *main is the thread that started first.
std::vector<TracedCall> traced_run(const TempTree &tree, const std::string &calls,
                                   const std::vector<std::string> &args, Result *r,
                                   std::string *main) {
    const std::string log = tree.path("strace.log");
    std::vector<std::string> strace_args = {"-f", "-y", "-qq", "-o", log, "-e", "trace=" + calls,
                                            DQ};
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    // The leak checker of sanitized builds cannot run under ptrace.
    RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
    opts.cwd = tree.root();
    *r = run(strace_path(), strace_args, opts);
    std::vector<TracedCall> found;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.find("resumed>") != std::string::npos ||
            line.find("+++") != std::string::npos || line.find("---") != std::string::npos)
            continue;
        // The thread's number is padded to a width.
        const size_t text = line.find_first_not_of(' ', space);
        found.push_back({line.substr(0, space), line.substr(text)});
    }
    *main = found.empty() ? "" : found.front().tid;
    return found;
}

bool begins_with(const std::string &text, const char *prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Whether the call names a descriptor at or below `dir` (strace -y writes `<path>`),
// as its argument or as what it returned.
bool touches(const TracedCall &call, const std::string &dir) {
    for (size_t at = call.text.find("<" + dir); at != std::string::npos;
         at = call.text.find("<" + dir, at + 1)) {
        const char next = call.text[at + 1 + dir.size()];
        if (next == '>' || next == '/')
            return true;
    }
    return false;
}

// The calls that opened, or worked in, the mount point `point` or what lies below it:
// any at all, but for the walk's own opening of `point` when `walk_visits_point` (it
// opens each directory it visits, to examine it, even one it then prunes).
std::string crossings(const std::vector<TracedCall> &calls, const std::string &main,
                      const std::string &point, bool walk_visits_point) {
    std::string found;
    for (const TracedCall &call : calls)
        if (touches(call, point + "/") ||
            (touches(call, point) && !(walk_visits_point && call.tid == main)))
            found += call.tid + " " + call.text + "\n";
    return found;
}

} // namespace

// The walk stops (-quit) at the last entry of a directory of 2000 long names, long
// after the threads could have read down to a tmpfs mounted three levels deep in the
// directory after it: no thread opens the mount point or anything below it (a reading
// stays on the start point's file system and stops at a mount point, as -xdev's do).
// The threads do come near: they read the directory that holds the mount point.
TEST(ReadAheadQuit, ThreadsCrossNoMountPoint) {
    REQUIRE_ROOT("mounts a tmpfs");
    DQ_SKIP_IF_MISSING(private_mounts());
    DQ_SKIP_IF_MISSING(strace_unusable());
    TempTree t;
    std::string first, later;
    ASSERT_NO_FATAL_FAILURE(two_directories_in_listing_order(t, &first, &later));
    for (int k = 0; k < 2000; k++)
        t.file(first + "/" + std::string(200, 'n') + std::to_string(1000 + k));
    const std::string stop = listing_order(t.path(first)).back();
    const std::string holder = t.dir(later + "/d1/d2");
    const std::string point = t.dir(later + "/d1/d2/mnt");
    Mounts m;
    DQ_SKIP_IF_MISSING(mount_tmpfs(m, point));
    t.dir(later + "/d1/d2/mnt/x/y");
    const std::string point_path = real_path(point), holder_path = real_path(holder);
    for (const char *threads : {"-j8", "-j2"}) {
        Result r;
        std::string main;
        const std::vector<TracedCall> calls =
            traced_run(t, "openat,openat2,getdents64",
                       {threads, "T", "-name", stop, "-quit", "-o", "-print"}, &r, &main);
        ASSERT_EQ(0, r.status) << r.err;
        ASSERT_NE(std::string::npos, r.out.find(first + "/")) << threads;
        EXPECT_EQ(std::string::npos, r.out.find(later)) << threads;
        EXPECT_EQ("", crossings(calls, main, point_path, false)) << threads;
        bool holder_read = false;
        for (const TracedCall &call : calls)
            holder_read =
                holder_read || (call.tid != main && begins_with(call.text, "getdents64(") &&
                                touches(call, holder_path) && !touches(call, holder_path + "/"));
        EXPECT_TRUE(holder_read) << threads << ": no thread read " << holder_path;
    }
}

// With -prune, alone or with -quit: the walk visits the mount point, opens it to
// examine it (as it does every directory) and prunes it (then, with -quit, stops in
// the next directory). Only the walk opens the mount point, and nobody opens anything
// below it, though the threads read ahead of the walk where it may prune (the stop is
// the first entry listed in the next directory).
TEST(ReadAheadQuit, PrunedMountPointIsOpenedByTheWalkAlone) {
    REQUIRE_ROOT("mounts a tmpfs");
    DQ_SKIP_IF_MISSING(private_mounts());
    DQ_SKIP_IF_MISSING(strace_unusable());
    TempTree t;
    std::string first, later;
    ASSERT_NO_FATAL_FAILURE(two_directories_in_listing_order(t, &first, &later));
    const std::string point = t.dir(first + "/mnt");
    t.file(later + "/stop");
    t.dir(later + "/r/s");
    const std::string stop = listing_order(t.path(later)).front();
    Mounts m;
    DQ_SKIP_IF_MISSING(mount_tmpfs(m, point));
    t.dir(first + "/mnt/x/y");
    const std::string point_path = real_path(point);
    for (const char *threads : {"-j8", "-j2"}) {
        Result r;
        std::string main;
        std::vector<TracedCall> calls = traced_run(
            t, "openat,openat2,getdents64",
            {threads, "T", "-name", "mnt", "-prune", "-o", "-name", stop, "-quit", "-o", "-print"},
            &r, &main);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("T\n" + first + "\n" + later + "\n", r.out) << threads;
        EXPECT_EQ("", crossings(calls, main, point_path, true)) << threads;

        calls = traced_run(t, "openat,openat2,getdents64",
                           {threads, "T", "-name", "mnt", "-prune", "-o", "-print"}, &r, &main);
        EXPECT_RAN_SORTED(r,
                          "T\n" + first + "\n" + later + "\n" + later + "/r\n" + later + "/r/s\n" +
                              later + "/stop\n",
                          "", 0);
        EXPECT_EQ("", crossings(calls, main, point_path, true)) << threads << " without -quit";
    }
}

// The first entry of a wide, deep tree (over 1500 directories) matches and the walk
// stops: from that moment each thread ends the readings it had begun (at most four
// directories each) and begins none. The moment is the write of the match, forced out
// by a format longer than the output buffer; the main thread then closes 200 output
// files, time enough for threads that went on to read far more.
TEST(ReadAheadQuit, ThreadsStopWithTheWalk) {
    DQ_SKIP_IF_MISSING(strace_unusable());
    TempTree t;
    t.dir("T/a");
    t.dir("T/b");
    for (const std::string top : {"T/a", "T/b"})
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 10; j++)
                for (int k = 0; k < 10; k++)
                    t.dir(top + "/" + std::to_string(i) + "/" + std::to_string(j) + "/" +
                          std::to_string(k));
    const std::string match = listing_order(t.path("T")).front();
    const std::string format(20000, 'm');
    std::vector<std::string> args = {"-j8",          "T",     "-name", match,   "-printf",
                                     format + "\\n", "-quit", "-o",    "-false"};
    for (int k = 0; k < 200; k++) {
        args.push_back("-fprint");
        args.push_back("out" + std::to_string(k));
    }
    Result r;
    std::string main;
    const std::vector<TracedCall> calls = traced_run(t, "openat,openat2,write", args, &r, &main);
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_EQ(format + "\n", r.out);
    size_t marker = calls.size();
    for (size_t k = 0; k < calls.size() && marker == calls.size(); k++)
        if (calls[k].tid == main && begins_with(calls[k].text, "write(1"))
            marker = k;
    ASSERT_LT(marker, calls.size()) << "no write of the match";
    size_t opened_before = 0, opened_after = 0;
    for (size_t k = 0; k < calls.size(); k++)
        if (calls[k].tid != main &&
            (begins_with(calls[k].text, "openat2(") || begins_with(calls[k].text, "openat(")))
            (k < marker ? opened_before : opened_after)++;
    EXPECT_GT(opened_before, 0u) << "no thread read ahead";
    EXPECT_LE(opened_after, 8u * 4) << opened_before << " opened before the match";
}
