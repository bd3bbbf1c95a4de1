// Directories read ahead by several threads (-jN) change nothing the user sees:
// random trees and random expressions give the same output, diagnostics and exit
// status with one thread and with eight, on any number of processors.
#include "harness.h"
#include "remove_tree.h"
#include "requirements.h"
#include "test_mounts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

namespace {

// Names with the bytes that quoting and matching treat specially.
const std::vector<std::string> odd_names = {
    "plain", "a b", "new\nline", "\x01\x7f", "\xff\xfe", "-dash", "*star", "[br]", "x.c", ".hidden",
};

// Both references are borrowed, so the tree and the generator must outlive the maker. Names, sizes
// and links are chosen by draws from that one generator, so adding or removing a draw changes the
// rest of what a seed produces.
struct TreeMaker {
    TempTree &t;
    std::mt19937 &rng;
    std::vector<std::string> dirs;     // every directory made, "t" first
    std::vector<std::string> unusable; // directories whose modes are changed last

    // The distribution includes both ends, hence n - 1. A zero n would wrap round to the largest
    // size_t, so callers pass a count of at least one.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    // The draw is 0 to 99, so chance(20) holds for 0 to 19, twenty cases in a hundred.
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    // The number keeps siblings apart, since no odd name starts with a digit: k = 3 under prefix
    // "d" gives "d3" or, say, "d3a b".
    std::string name(const std::string &prefix, int k) {
        return chance(20) ? prefix + std::to_string(k) + odd_names[pick(odd_names.size())]
                          : prefix + std::to_string(k);
    }

    // Expects dir to exist already and recurses depth first. From depth 4 the tree has at most
    // five levels of directories, counting "t" itself.
    void fill(const std::string &dir, int depth) {
        dirs.push_back(dir);
        const int files = static_cast<int>(pick(6));
        // Sizes are 0, 700 or 1400 bytes, so empty files turn up beside ones with data.
        for (int k = 0; k < files; k++)
            t.file(dir + "/" + name("f", k), std::string(pick(3) * 700, 'x'));
        if (chance(30))
            t.symlink(dir + "/" + name("up", 0), chance(50) ? ".." : "."); // a loop under -L
        if (chance(20))
            t.symlink(dir + "/" + name("gone", 0), "nowhere");
        // The directory being filled is already in dirs, so the link may lead to itself, to an
        // ancestor or to an unrelated finished branch. The size test leaves out the top directory,
        // where "t" would be the sole target.
        if (chance(20) && dirs.size() > 1)
            t.symlink(dir + "/" + name("far", 0), t.path(dirs[pick(dirs.size())]));
        if (chance(10))
            t.fifo(dir + "/" + name("p", 0));
        // Checked after the files and links are made, so the deepest directories can have contents
        // too.
        if (depth == 0)
            return;
        const int subdirs = static_cast<int>(pick(5));
        for (int k = 0; k < subdirs; k++) {
            const std::string sub = dir + "/" + name("d", k);
            t.dir(sub);
            // The directory is just noted here, because it still has to be filled. Taking its
            // permissions away now could make the creation of its entries fail.
            if (chance(8))
                unusable.push_back(sub);
            fill(sub, depth - 1);
        }
    }
};

// A random tree under "t": files of a few sizes, subdirectories, links to ancestors
// and elsewhere, dangling links, fifos, odd names, and a few directories that cannot
// be read, searched or either (which only the unprivileged user notices).
void make_random_tree(TempTree &t, std::mt19937 &rng, bool unprivileged) {
    t.dir("t");
    TreeMaker maker{t, rng, {}, {}};
    maker.fill("t", 4);
    if (unprivileged)
        t.give_to_unprivileged();
    // The deepest first: only root may change what is below a directory it cannot search.
    const mode_t modes[] = {0, 0300, 0600, 0500};
    for (auto dir = maker.unusable.rbegin(); dir != maker.unusable.rend(); ++dir)
        t.chmod(*dir, modes[maker.pick(4)]);
}

struct ExpressionMaker {
    std::mt19937 &rng;
    // Runs on copies of a tree compare no inode numbers (which -ls and %i print).
    bool on_copies = false;
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::vector<std::string> primary() {
        for (;;) {
            std::vector<std::string> words = any_primary();
            if (!on_copies || (words[0] != "-ls" && words.back().find("%i") == std::string::npos))
                return words;
        }
    }

    std::vector<std::string> any_primary() {
        static const std::vector<std::vector<std::string>> primaries = {
            {"-name", "f*"},
            {"-name", "*\xff*"},
            {"-iname", "D?"},
            {"-path", "*d1*"},
            {"-regex", ".*/d[0-9].*"},
            {"-type", "f"},
            {"-type", "d"},
            {"-type", "l"},
            {"-xtype", "d"},
            {"-size", "+1k"},
            {"-size", "-1"},
            {"-empty"},
            {"-perm", "-u+x"},
            {"-perm", "/o+w"},
            {"-links", "+2"},
            {"-readable"},
            {"-executable"},
            {"-user", "root"},
            {"-nouser"},
            {"-lname", "*o*"},
            {"-newer", "t"},
            {"-mtime", "-1"},
            {"-ipath", "*/D1*"},
            {"-iregex", ".*F[0-9]"},
            {"-ilname", "NOW*"},
            {"-samefile", "t"},
            {"-inum", "+1"},
            {"-uid", "0"},
            {"-group", "root"},
            {"-nogroup"},
            {"-writable"},
            {"-mmin", "-60"},
            {"-cnewer", "t"},
            {"-newermm", "t"},
            {"-fstype", "proc"},
            {"-true"},
            {"-false"},
            {"-print"},
            {"-print0"},
            {"-printf", "%p %s %y %d %m %n\\n"},
            {"-printf", "%P|%f|%h|%l|%Y|%k|%i\\0"},
            {"-ls"},
            // The walk's course: read ahead below what it enters only; stopped by -quit.
            {"-prune"},
            {"-quit"},
            // Commands, while directories are read ahead.
            {"-exec", "echo", "{}", ";"},
            {"-execdir", "echo", "{}", "+"},
        };
        return primaries[pick(primaries.size())];
    }

    // Builds on one primary, and a deeper call can add one more per level, so depth 2 gives at
    // most three.
    std::vector<std::string> expression(int depth) {
        std::vector<std::string> words = primary();
        if (depth == 0)
            return words;
        switch (pick(4)) {
        case 0: {
            // The operator goes before the primary's first word and so negates that primary alone:
            // "! -name f*".
            words.insert(words.begin(), "!");
            return words;
        }
        case 1: {
            std::vector<std::string> right = expression(depth - 1);
            // The parentheses keep the alternatives together when an outer call puts a primary in
            // front: "-empty ( -type f -o -type d )". Without them -empty would bind to the first
            // alternative alone.
            words.insert(words.begin(), "(");
            words.push_back("-o");
            words.insert(words.end(), right.begin(), right.end());
            words.push_back(")");
            return words;
        }
        case 2: {
            std::vector<std::string> right = expression(depth - 1);
            // Two expressions side by side with no operator mean "and".
            words.insert(words.end(), right.begin(), right.end());
            return words;
        }
        default:
            return words;
        }
    }

    // Leading options, the start point, the walk's options, then the expression.
    std::vector<std::string> command_line(std::vector<std::string> e = {}) {
        static const std::vector<std::string> follow = {"-P", "-L", "-H"};
        std::vector<std::string> words = {follow[pick(3)], "t"};
        if (pick(4) == 0)
            words.push_back("-depth");
        if (pick(4) == 0) {
            words.push_back("-maxdepth");
            words.push_back(std::to_string(pick(4)));
        }
        if (pick(5) == 0) {
            words.push_back("-mindepth");
            words.push_back(std::to_string(pick(3)));
        }
        if (pick(5) == 0)
            words.push_back("-xdev");
        if (e.empty())
            e = expression(static_cast<int>(pick(3)));
        words.insert(words.end(), e.begin(), e.end());
        return words;
    }
};

// Puts the thread option ahead of -P, -L or -H and leaves args untouched, so one command line
// serves both runs.
std::vector<std::string> with_threads(const char *threads, const std::vector<std::string> &args) {
    std::vector<std::string> words = {threads};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

::testing::AssertionResult same_run(const Result &one, const Result &many) {
    // The comparison is exact, so the order of output lines and of diagnostics has to match too,
    // not just their set.
    if (one.out == many.out && one.err == many.err && one.status == many.status)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "-j1: status " << one.status << "\n"
           << one.err << one.out << "\n-j8: status " << many.status << "\n"
           << many.err << many.out;
}

} // namespace

TEST(ReadAhead, RandomTreesAndExpressionsGiveWhatOneThreadGives) {
    for (unsigned seed = 1; seed <= 16; seed++) {
        // One generator makes the tree and then all eight command lines. To reproduce a failure,
        // run its seed from the start, as a later command line depends on the draws before it.
        std::mt19937 rng(seed);
        // Even seeds run unprivileged, so half of the sixteen trees meet the permission failures.
        const bool unprivileged = seed % 2 == 0;
        TempTree t;
        make_random_tree(t, rng, unprivileged);
        const RunOptions opts = in(t, RunOptions{.unprivileged = unprivileged});
        ExpressionMaker maker{rng};
        for (int k = 0; k < 8; k++) {
            const std::vector<std::string> args = maker.command_line();
            const Result one = dirquest(with_threads("-j1", args), opts);
            const Result many = dirquest(with_threads("-j8", args), opts);
            EXPECT_TRUE(same_run(one, many)) << "seed " << seed << ": " << words(args);
            // Stops at the first difference, so later seeds go untried until it is resolved.
            if (HasFailure())
                return;
        }
    }
}

// Deleting while directories are read ahead removes the same files, reports the same
// failures, and leaves the same files behind (two copies of the same random tree).
TEST(ReadAhead, DeleteGivesWhatOneThreadGives) {
    for (unsigned seed = 100; seed < 106; seed++) {
        Result runs[2], left[2];
        const char *threads[2] = {"-j1", "-j8"};
        for (int k = 0; k < 2; k++) {
            // Seeded afresh for each thread count, so the second tree repeats the first. A shared
            // tree would not do, as the first run deletes from it.
            std::mt19937 rng(seed);
            TempTree t;
            make_random_tree(t, rng, true);
            const RunOptions opts = in(t, RunOptions{.unprivileged = true});
            runs[k] = dirquest({threads[k], "t", "-name", "*1*", "-delete", "-print"}, opts);
            // Lists what survived while this tree is still in scope, without the unprivileged
            // option. The relative start point keeps the temporary directory's own path out of the
            // compared listings.
            left[k] = dirquest({"t"}, in(t));
        }
        EXPECT_TRUE(same_run(runs[0], runs[1])) << "seed " << seed;
        EXPECT_TRUE(same_run(left[0], left[1])) << "seed " << seed;
    }
}

// Many start points, each walked by threads of its own.
TEST(ReadAhead, SeveralStartPoints) {
    TempTree t;
    for (const char *d : {"a/x/y", "b", "c/z"})
        t.file(std::string(d) + "/f");
    // "missing" adds a diagnostic in the middle of the walks, and "a/x" is visited twice, once
    // below "a" and once as a start point.
    const std::vector<std::string> args = {"a", "b", "missing", "c", "a/x"};
    EXPECT_TRUE(same_run(dirquest(with_threads("-j1", args), in(t)),
                         dirquest(with_threads("-j4", args), in(t))));
}

namespace {

// A tree of `fanout` subdirectories in each directory down to `depth`, with a file in
// each: many directories open at once for the threads, few for the walk.
void make_bushy_tree(TempTree &t, const std::string &dir, int depth, int fanout) {
    t.file(dir + "/f");
    if (depth == 0)
        return;
    for (int k = 0; k < fanout; k++)
        make_bushy_tree(t, dir + "/d" + std::to_string(k), depth - 1, fanout);
}

Result with_file_limit(int limit, const std::vector<std::string> &args, const RunOptions &opts) {
    std::vector<std::string> sh = {
        "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"", DQ};
    sh.insert(sh.end(), args.begin(), args.end());
    return run("/bin/sh", sh, opts);
}

// The figures of "-D threads": the most descriptors the threads held, and the bound.
bool descriptor_figures(const std::string &err, size_t *peak, size_t *bound) {
    const size_t at = err.find("read ahead: ");
    return at != std::string::npos &&
           sscanf(err.c_str() + at, "read ahead: %*u directories, %*u statuses, at most %zu of %zu",
                  peak, bound) == 2;
}

} // namespace

// However few descriptors there are and however many threads (the automatic number
// too, which may grow), the walk loses nothing to them: the same output as one thread,
// and the threads never held more than their bound (which the walk's own descriptors
// are kept clear of).
TEST(ReadAhead, FewDescriptorsAndManyThreadsLoseNothing) {
    std::mt19937 rng(7);
    TempTree t;
    make_bushy_tree(t, "bushy", 5, 4);
    make_random_tree(t, rng, false);
    for (const char *start : {"bushy", "t"}) {
        const std::vector<std::string> args = {start, "-type", "d", "-o", "-name", "f*"};
        const Result one = dirquest(with_threads("-j1", args), in(t));
        ASSERT_EQ(0, one.status) << one.err;
        for (int limit : {32, 64, 256, 1024}) {
            for (const char *threads : {"-j2", "-j8", "-j64", ""}) {
                std::vector<std::string> words = {"-D", "threads"};
                if (*threads != '\0')
                    words.insert(words.begin(), threads);
                words.insert(words.end(), args.begin(), args.end());
                const Result many = with_file_limit(limit, words, in(t));
                EXPECT_EQ(one.out, many.out) << start << " " << limit << " " << threads;
                EXPECT_EQ(0, many.status) << many.err;
                size_t peak = 0, bound = 0;
                if (descriptor_figures(many.err, &peak, &bound)) {
                    EXPECT_LE(peak, bound) << start << " " << limit << " " << threads;
                    EXPECT_LE(bound, static_cast<size_t>(limit) / 4);
                } else {
                    // Too few descriptors to spare for threads (or one processor and
                    // no -j): the walk read alone.
                    const bool one_processor = affinity_processors() < 2;
                    EXPECT_TRUE(limit <= 32 || (*threads == '\0' && one_processor)) << many.err;
                    EXPECT_EQ("", many.err);
                }
            }
        }
    }
}

namespace {

// Whether process `pid` has a descriptor open on `path`.
bool has_open(pid_t pid, const std::string &path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    for (const std::string &fd : listing_order(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        found = found || (n > 0 && std::string(target, static_cast<size_t>(n)) == path);
    }
    return found;
}

} // namespace

// A run that deletes sees each file as it is when the walk comes to it, however long
// before the threads read its directory: the walk is held up writing to a full pipe
// while a thread holds the directory of `target` read (its descriptor is open in the
// process, and the walk has not come to it); `target` then grows past the size that
// selected it for deletion, and is kept.
TEST(ReadAhead, DeletingRunSeesStatusesAsTheyAreAtTheVisit) {
    TempTree t;
    std::string first, later;
    ASSERT_NO_FATAL_FAILURE(two_directories_in_listing_order(t, &first, &later));
    for (int k = 0; k < 3000; k++)
        t.file(first + "/" + std::string(96, 'n') + std::to_string(1000 + k));
    const std::string target = t.file(later + "/target", "x");

    int out[2];
    ASSERT_EQ(0, pipe(out));
    const std::string err_path = t.path("err");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(out[0]);
        if (chdir(t.root().c_str()) != 0)
            _exit(126);
        char *const env[] = {const_cast<char *>("LC_ALL=C"), nullptr};
        execle(DQ.c_str(), DQ.c_str(), "-j8", "-D", "threads", "T", "-size", "-2c", "-print",
               "-delete", static_cast<char *>(nullptr), env);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(out[1]);
    // The walk stops at the full pipe among the 3,000 names; the threads go on.
    bool read_ahead = false;
    for (int k = 0; k < 6000 && !read_ahead; k++) {
        read_ahead = has_open(pid, t.path(later));
        if (!read_ahead)
            usleep(10000);
    }
    EXPECT_TRUE(read_ahead) << "no thread opened " << later;
    {
        std::ofstream grow(target, std::ios::app);
        grow << std::string(1000000, '\0');
    }
    std::string printed;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ(0, status);
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st)) << "deleted by a status read ahead";
    EXPECT_EQ(1000001, st.st_size);
    EXPECT_EQ(std::string::npos, printed.find("target"));
    EXPECT_EQ(3000, std::count(printed.begin(), printed.end(), '\n'));
    const std::string text = contents(err_path);
    unsigned directories = 0, statuses = 1;
    EXPECT_EQ(
        2, sscanf(text.c_str(), "read ahead: %u directories, %u statuses", &directories, &statuses))
        << text;
    // The later subdirectory was opened by a thread (above); the first may be read by
    // the walk itself when it gets there before any thread does, as on a loaded machine.
    EXPECT_GE(directories, 1u);
    EXPECT_EQ(0u, statuses); // none of their statuses is used
}

// Under a limit on the address space, the threads, their stacks and buffers take what
// is left over, fewer of them or none: the walk completes as with one thread, which
// needs little (20,000 names in one directory, and a bushy tree).
TEST(ReadAhead, AddressSpaceLimitLosesNothing) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under these limits";
#endif
    TempTree t;
    make_bushy_tree(t, "bushy", 5, 4);
    const std::string wide = t.dir("wide");
    for (int k = 0; k < 20000; k++)
        ASSERT_EQ(0,
                  close(open((wide + "/f" + std::to_string(k)).c_str(), O_CREAT | O_WRONLY, 0644)));
    for (const char *start : {"wide", "bushy"}) {
        const Result one = dirquest({"-j1", start}, in(t));
        for (int kib : {8192, 16384, 65536}) {
            for (const char *threads : {"-j2", "-j8", "-j64"}) {
                const Result many =
                    run("/bin/sh",
                        {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", DQ,
                         threads, start},
                        in(t));
                EXPECT_EQ(0, many.status) << start << " " << kib << " KiB " << threads;
                EXPECT_EQ("", many.err);
                EXPECT_TRUE(one.out == many.out) << start << " " << kib << " KiB " << threads;
            }
        }
    }
}

// Pruned and stopped walks: what is read ahead below a directory the walk skips, or
// after it stops, is never seen. Unreadable directories that are pruned give no
// message, as with one thread. With eight threads and the automatic number.
TEST(ReadAhead, PruneAndQuitGiveWhatOneThreadGives) {
    const std::vector<std::vector<std::string>> expressions = {
        {"-name", "d1*", "-prune", "-o", "-print"},
        {"-path", "t/d0", "-prune", "-o", "-print"},
        {"-path", "t/d*/d*", "-prune", "-o", "-print"},
        {"-depth", "-name", "d1*", "-prune", "-o", "-print"}, // -prune does nothing
        {"-type", "d", "!", "-readable", "-prune", "-o", "-print"},
        {"-type", "d", "(", "!", "-executable", "-o", "!", "-readable", ")", "-prune", "-o",
         "-printf", "%p %y\\n"},
        {"-name", "d2*", "-prune", "-print", "-o", "-size", "+1k", "-print"},
        {"-maxdepth", "2", "-name", "d0*", "-prune", "-o", "-print"},
        {"-print", "-name", "f1*", "-quit"},
        {"-name", "d3*", "-print", "-quit"},
        {"-path", "t/d1/*", "-print", "-quit"},
        {"-name", "d1*", "-prune", "-o", "-print", "-name", "f3*", "-quit"},
        {"-empty", "-prune", "-o", "-print"},
    };
    for (unsigned seed = 40; seed < 48; seed++) {
        std::mt19937 rng(seed);
        const bool unprivileged = seed % 2 == 0;
        TempTree t;
        make_random_tree(t, rng, unprivileged);
        const RunOptions opts = in(t, RunOptions{.unprivileged = unprivileged});
        for (const char *follow : {"-P", "-L"}) {
            for (const std::vector<std::string> &e : expressions) {
                std::vector<std::string> args = {follow, "t"};
                args.insert(args.end(), e.begin(), e.end());
                const Result one = dirquest(with_threads("-j1", args), opts);
                EXPECT_TRUE(same_run(one, dirquest(with_threads("-j8", args), opts)))
                    << "seed " << seed << ": " << words(args);
                EXPECT_TRUE(same_run(one, dirquest(args, opts)))
                    << "seed " << seed << " (automatic): " << words(args);
                if (HasFailure())
                    return;
            }
        }
    }
}

namespace {

size_t directories_read_ahead(const std::string &err) {
    size_t count = 0;
    const size_t at = err.find("read ahead: ");
    if (at == std::string::npos || sscanf(err.c_str() + at, "read ahead: %zu", &count) != 1)
        return SIZE_MAX;
    return count;
}

} // namespace

// Where the walk may skip a directory, the threads read at most 512 directories it has
// not come to yet: a pruned subtree costs that many readings, never all of it (here
// 2,100 directories).
TEST(ReadAhead, PrunedSubtreeIsNotReadFarAhead) {
    TempTree t;
    for (const char *d : {"t/keep/a", "t/keep/b"})
        t.dir(d);
    for (int k = 0; k < 700; k++)
        for (int j = 0; j < 2; j++)
            t.dir("t/big/s" + std::to_string(k) + "/x" + std::to_string(j));
    const Result pruned =
        dirquest({"-j8", "-D", "threads", "t", "-name", "big", "-prune", "-o", "-print"}, in(t));
    ASSERT_EQ(0, pruned.status) << pruned.err;
    EXPECT_EQ("t\nt/keep\nt/keep/a\nt/keep/b\n", sorted_lines(pruned.out));
    // The window, t, keep, a, b and big; those being read as the walk came to big.
    EXPECT_LE(directories_read_ahead(pruned.err), 512u + 5 + 8) << pruned.err;
    // Where it is not pruned, more is read ahead: the count is of real readings. (On
    // one processor the walk may well read everything itself before a thread runs.)
    if (affinity_processors() < 2)
        return;
    const Result whole =
        dirquest({"-j8", "-D", "threads", "t", "-name", "zzz", "-prune", "-o", "-print"}, in(t));
    ASSERT_EQ(0, whole.status) << whole.err;
    const size_t whole_count = directories_read_ahead(whole.err);
    EXPECT_TRUE(whole_count > 600 && whole_count != SIZE_MAX) << whole.err;
}

namespace {

// The figure "U unused" of the "-D threads" line: directories read whose listing the
// walk did not take (SIZE_MAX when there is no line).
size_t directories_unused(const std::string &err) {
    const size_t at = err.find("read ahead: ");
    const size_t end = err.find(" unused", at);
    const size_t start = err.rfind(", ", end);
    if (at == std::string::npos || end == std::string::npos || start == std::string::npos)
        return SIZE_MAX;
    return std::stoul(err.substr(start + 2, end - start - 2));
}

// The walk of "t", where t/m is a mount point over 600 directories, with threads and
// then with one: the threads read on below the mount point, and what they read there
// is what the walk uses (its records give the inode of the directory below the mount,
// not of the one mounted). Run with threads first: nothing has asked for the status
// of the mounted root yet.
void expect_threads_read_below_mount_point(const TempTree &t) {
    const Result many = dirquest({"-j8", "-D", "threads", "t"}, in(t));
    const Result one = dirquest({"-j1", "t"}, in(t));
    ASSERT_EQ(0, many.status) << many.err;
    EXPECT_EQ(sorted_lines(one.out), sorted_lines(many.out));
    EXPECT_EQ(0u, directories_unused(many.err)) << many.err;
    const size_t read = directories_read_ahead(many.err);
    EXPECT_TRUE(read > 600 && read != SIZE_MAX) << many.err;
}

} // namespace

TEST(ReadAhead, BelowAMountPointTheThreadsReadOn) {
    if (affinity_processors() < 2)
        GTEST_SKIP() << "one processor: the walk may read everything before a thread runs";
    TempTree t;
    Mounts m;
    t.dir("t/before/x");
    if (std::string why = mount_tmpfs(m, t.dir("t/m")); !why.empty())
        GTEST_SKIP() << why;
    for (int k = 0; k < 600; k++)
        t.dir("t/m/s" + std::to_string(k) + "/x");
    expect_threads_read_below_mount_point(t);
}

// The same below the root of a FUSE mount that gives its own inode numbers, which the
// system knows only once it asked for the root's status.
TEST(ReadAhead, BelowAFuseMountPointTheThreadsReadOn) {
    DQ_SKIP_IF_MISSING(missing_passfs());
    if (affinity_processors() < 2)
        GTEST_SKIP() << "one processor: the walk may read everything before a thread runs";
    TempTree t;
    Mounts m;
    t.dir("t/before/x");
    for (int k = 0; k < 600; k++)
        t.dir("src/s" + std::to_string(k) + "/x");
    PassfsOptions pass;
    pass.use_ino = true;
    ASSERT_EQ("", mount_passfs(m, t.path("src"), t.dir("t/m"), pass));
    expect_threads_read_below_mount_point(t);
}

namespace {

// The utility of the commands below: it logs where it runs and its arguments, then
// changes the tree near each argument (what it does depends on the argument's name
// alone): a name made in every sibling directory, the last sibling directory removed
// or the first renamed, a directory made beside it, a name made in it. The walk
// comes to most of those directories later, after the threads may have read them.
const char *const change_script = R"(
printf '%s|%s\n' "${PWD#"$ROOT"}" "$*" >>"$LOG"
for p in "$@"; do
    d=$(dirname -- "$p")
    case $(printf %s "$p" | cksum | cut -c1-2) in
    1* | 2*) for s in "$d"/*/; do [ -L "${s%/}" ] || : >"${s}new"; done ;;
    3* | 4*) last=; for s in "$d"/*/; do [ -L "${s%/}" ] || last=$s; done
             [ -z "$last" ] || rm -rf -- "$last" ;;
    5* | 6*) for s in "$d"/*/; do
                 [ -L "${s%/}" ] || { mv -- "${s%/}" "${s%/}m"; break; }
             done ;;
    7*) mkdir -p -- "$d/made/deeper" && : >"$d/made/deeper/f" ;;
    8*) [ -d "$p" ] && [ ! -L "$p" ] && : >"$p/inside" ;;
    esac
done 2>/dev/null
exit 0
)";

// The command primaries that run it, in each form, selected by a name or not at all.
std::vector<std::string> changing_command(ExpressionMaker &maker, const std::string &script) {
    static const std::vector<std::vector<std::string>> selections = {
        {}, {"-name", "*1*"}, {"-type", "d"}, {"-name", "f*"}};
    static const std::vector<std::vector<std::string>> forms = {
        {"-exec", "sh", "SCRIPT", "{}", ";"},    {"-exec", "sh", "SCRIPT", "{}", "+"},
        {"-execdir", "sh", "SCRIPT", "{}", ";"}, {"-execdir", "sh", "SCRIPT", "{}", "+"},
        {"-ok", "sh", "SCRIPT", "{}", ";"},      {"-okdir", "sh", "SCRIPT", "{}", ";"}};
    std::vector<std::string> words = selections[maker.pick(selections.size())];
    for (std::string w : forms[maker.pick(forms.size())])
        words.push_back(w == "SCRIPT" ? script : w);
    return words;
}

// A random expression with a command that changes the tree somewhere in it.
std::vector<std::string> expression_with_command(ExpressionMaker &maker,
                                                 const std::string &script) {
    std::vector<std::string> other = maker.expression(static_cast<int>(maker.pick(2)));
    std::vector<std::string> command = changing_command(maker, script);
    std::vector<std::string> words = {"("};
    const bool command_first = maker.pick(2) == 0;
    const std::vector<std::string> &first = command_first ? command : other;
    const std::vector<std::string> &second = command_first ? other : command;
    words.insert(words.end(), first.begin(), first.end());
    words.push_back(")");
    if (maker.pick(2) == 0)
        words.push_back("-o");
    words.push_back("(");
    words.insert(words.end(), second.begin(), second.end());
    words.push_back(")");
    return words;
}

// The "-D threads" lines taken out of the diagnostics (one may follow an -ok prompt on
// its line); the directories read again that they count, added to *read_again.
std::string without_threads_line(std::string err, size_t *read_again) {
    for (size_t at; (at = err.find("read ahead: ")) != std::string::npos;) {
        const size_t end = err.find('\n', at);
        size_t again = 0;
        if (sscanf(err.c_str() + at,
                   "read ahead: %*u directories, %*u statuses, at most %*u of %*u descriptors, "
                   "%zu read again",
                   &again) == 1)
            *read_again += again;
        err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return err;
}

// What a tree holds, for comparing two copies after runs: every path with its type.
std::string tree_listing(const TempTree &t) {
    return sorted_lines(dirquest({"t", "-printf", "%p %y\\n"}, in(t)).out);
}

} // namespace

// Commands that remove, make and move entries in directories the walk has still to
// come to, which the threads may have read already: with eight threads the output,
// the diagnostics, the commands run (where, with what) and the tree they leave are
// those of one thread. Each run is on a fresh copy of the same random tree. Some
// listings read ahead were met stale and read again (the "-D threads" count).
TEST(ReadAhead, CommandsThatChangeTheTreeGiveWhatOneThreadGives) {
    TempTree tools;
    const std::string script = tools.file("change.sh", change_script, 0755);
    size_t read_again = 0;
    for (unsigned seed = 200; seed < 212; seed++) {
        std::mt19937 rng(seed);
        const bool unprivileged = seed % 2 == 1;
        ExpressionMaker maker{rng, true};
        std::vector<std::string> args = maker.command_line(expression_with_command(maker, script));
        Result runs[2];
        std::string logs[2], trees[2];
        const char *threads[2] = {"-j1", "-j8"};
        for (int k = 0; k < 2; k++) {
            std::mt19937 tree_rng(seed);
            TempTree t;
            make_random_tree(t, tree_rng, unprivileged);
            const std::string log = t.file("log", "", 0666);
            char root[PATH_MAX];
            ASSERT_NE(nullptr, realpath(t.root().c_str(), root));
            RunOptions opts = in(t, with_env({"ROOT=" + std::string(root), "LOG=" + log},
                                             RunOptions{.unprivileged = unprivileged}));
            for (int answer = 0; answer < 500; answer++) // for -ok and -okdir
                opts.input += answer % 3 == 2 ? "n\n" : "y\n";
            std::vector<std::string> words = {threads[k], "-D", "threads"};
            words.insert(words.end(), args.begin(), args.end());
            runs[k] = dirquest(words, opts);
            runs[k].err = without_threads_line(runs[k].err, &read_again);
            logs[k] = contents(log);
            trees[k] = tree_listing(t);
        }
        EXPECT_TRUE(same_run(runs[0], runs[1])) << "seed " << seed << ": " << words(args);
        EXPECT_EQ(logs[0], logs[1]) << "seed " << seed << ": " << words(args);
        EXPECT_EQ(trees[0], trees[1]) << "seed " << seed << ": " << words(args);
        if (HasFailure())
            return;
    }
    EXPECT_GT(read_again, 0u);
}

// A command run on the first of two directories adds and removes names in the other,
// after a thread has read it (the command waits until the process holds it open): the
// walk reads it again, and finds what one thread finds, the names made and not those
// removed.
TEST(ReadAhead, ListingReadBeforeACommandIsReadAgain) {
    TempTree t;
    std::string first, later;
    ASSERT_NO_FATAL_FAILURE(two_directories_in_listing_order(t, &first, &later));
    char later_path[PATH_MAX];
    ASSERT_NE(nullptr, realpath(t.path(later).c_str(), later_path));
    const std::string script = t.file("change.sh", R"sh(
if [ "$WAIT" = yes ]; then
    for i in $(seq 200); do
        for f in /proc/$PPID/fd/*; do
            [ "$(readlink "$f")" = "$LATER" ] && {
        echo seen > "$SEEN";
        break 2; }
        done
        sleep 0.01
    done
    sleep 0.1
fi
: >"$LATER/new"; rm "$LATER/old"; rm -r "$LATER/gone"; mkdir "$LATER/made"; : >"$LATER/made/f"
)sh",
                                      0755);
    const std::string seen = t.path("seen");
    std::string expected;
    for (const char *threads : {"-j1", "-j2", "-j8"}) {
        SCOPED_TRACE(threads);
        remove_tree(AT_FDCWD, t.path(later).c_str());
        t.file(later + "/old");
        t.file(later + "/keep");
        t.file(later + "/gone/f");
        unlink(seen.c_str());
        const bool one = strcmp(threads, "-j1") == 0;
        const RunOptions opts = in(t, with_env({"LATER=" + std::string(later_path), "SEEN=" + seen,
                                                std::string("WAIT=") + (one ? "no" : "yes")}));
        const Result r = dirquest({threads, "-D", "threads", "T", "-path", first, "-exec", "sh",
                                   script, ";", "-o", "-print"},
                                  opts);
        EXPECT_EQ(0, r.status) << r.err;
        if (one) {
            expected = r.out;
            EXPECT_EQ("T\n" + later + "\n" + later + "/keep\n" + later + "/made\n" + later +
                          "/made/f\n" + later + "/new\n",
                      sorted_lines(r.out));
            continue;
        }
        EXPECT_EQ(expected, r.out);
        size_t read_again = 0;
        EXPECT_EQ("", without_threads_line(r.err, &read_again));
        if (exists(seen)) {
            EXPECT_GE(read_again, 1u) << r.err;
        }
    }
}

// A command run on the first of two directories changes the mode of the other after a
// thread has read it, status and all (the command waits until the process holds it
// open): the walk, which has the status of a directory from the thread that read it
// when no command began since, examines it again and sees the new mode.
TEST(ReadAhead, DirectoryStatusReadBeforeACommandIsReadAgain) {
    TempTree t;
    std::string first, later;
    ASSERT_NO_FATAL_FAILURE(two_directories_in_listing_order(t, &first, &later));
    t.file(later + "/f");
    char later_path[PATH_MAX];
    ASSERT_NE(nullptr, realpath(t.path(later).c_str(), later_path));
    const std::string script = t.file("change.sh", R"sh(
if [ "$WAIT" = yes ]; then
    for i in $(seq 100); do
        for f in /proc/$PPID/fd/*; do
            [ "$(readlink "$f")" = "$LATER" ] && break 2
        done
        sleep 0.01
    done
fi
chmod "$MODE" "$LATER"
)sh",
                                      0755);
    // Another mode each time, none left from the run before, each leaving the owner
    // (who may be the runner) free to read and search the directory.
    const int modes[] = {0700, 0750, 0711};
    int run = 0;
    for (const char *threads : {"-j1", "-j2", "-j8"}) {
        SCOPED_TRACE(threads);
        const int mode = modes[run++];
        ASSERT_EQ(0, chmod(t.path(later).c_str(), 0755));
        char mode_text[8];
        snprintf(mode_text, sizeof mode_text, "%o", mode);
        const bool one = strcmp(threads, "-j1") == 0;
        const RunOptions opts =
            in(t, with_env({"LATER=" + std::string(later_path), std::string("MODE=") + mode_text,
                            std::string("WAIT=") + (one ? "no" : "yes")}));
        const Result r = dirquest({threads, "T", "-path", first, "-exec", "sh", script, ";", "-o",
                                   "-path", later, "-printf", "%p %m\\n"},
                                  opts);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(later + " " + mode_text + "\n", r.out);
    }
}

// A directory whose records take several of the walk's reads, changed by a command run
// on it (before the walk reads it) or on its first entry (after the walk's first read
// of it): names added and names removed further on. One thread reads the rest of it
// after the command; so do eight, which read ahead only what the walk's first read
// gives, and nothing that a command may have changed since.
TEST(ReadAhead, CommandChangingTheDirectoryBeingReadSeesWhatOneThreadSees) {
    TempTree t;
    const std::string wide = t.dir("W");
    for (int k = 0; k < 2500; k++)
        t.file("W/" + std::string(100, 'n') + std::to_string(10000 + k));
    const std::vector<std::string> order = listing_order(wide);
    ASSERT_EQ(2500u, order.size());
    // Removes the last 500 names of the listing, makes 500 new ones.
    std::string change = "cd W || exit 1\nrm";
    for (size_t k = order.size() - 500; k < order.size(); k++)
        change += " " + order[k];
    change += "\nfor i in $(seq 500); do : >made$i; done\n";
    const std::string script = t.file("change.sh", change, 0755);
    const std::string first = "W/" + order[0];
    for (const std::vector<std::string> &when :
         {std::vector<std::string>{"-path", "W"}, std::vector<std::string>{"-path", first}}) {
        SCOPED_TRACE(when[1]);
        std::string outputs[3];
        const char *threads[3] = {"-j1", "-j2", "-j8"};
        for (int k = 0; k < 3; k++) {
            for (size_t j = order.size() - 500; j < order.size(); j++)
                t.file("W/" + order[j]);
            for (int i = 1; i <= 500; i++)
                unlink(t.path("W/made" + std::to_string(i)).c_str());
            std::vector<std::string> args = {threads[k], "W"};
            args.insert(args.end(), when.begin(), when.end());
            for (const char *w : {"-exec", "sh", script.c_str(), ";", "-o", "-print"})
                args.push_back(w);
            const Result r = dirquest(args, in(t));
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ("", r.err);
            outputs[k] = r.out;
        }
        EXPECT_TRUE(outputs[0] == outputs[1]) << "-j2";
        EXPECT_TRUE(outputs[0] == outputs[2]) << "-j8";
        // Run on the directory, the command changed it before any of it was read.
        if (when[1] == "W") {
            EXPECT_EQ(std::string::npos, outputs[0].find(order.back()));
        }
    }
}
