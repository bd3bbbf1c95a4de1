// The walk under attack and at its limits: directories swapped for symbolic links to
// an outside directory while they are walked or deleted, and paths longer than
// PATH_MAX.
#include "harness.h"
#include "remove_tree.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;

namespace {

enum class Swap { EXCHANGE_OR_RENAME, RENAME };

[[noreturn]] void keep_swapping(const TempTree &t, int dirs, Swap how = Swap::EXCHANGE_OR_RENAME) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a test that died
    if (getppid() == 1)
        _exit(0);
    for (;;) {
        for (int k = 0; k < dirs; k++) {
            const std::string d = t.path("tree/d" + std::to_string(k));
            const std::string link = t.path("hold/l" + std::to_string(k));
            // Atomic exchange where the file system allows it, two renames otherwise.
            if (how == Swap::EXCHANGE_OR_RENAME &&
                renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
                renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                continue;
            }
            const std::string away = t.path("hold/d" + std::to_string(k));
            if (rename(d.c_str(), away.c_str()) == 0) {
                symlink(t.path("outside").c_str(), d.c_str());
                unlink(d.c_str());
                rename(away.c_str(), d.c_str());
            }
        }
    }
}

bool exchange_supported(TempTree &t) {
    const std::string a = t.file("probe/a"), b = t.file("probe/b");
    const bool supported =
        renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    remove_tree(AT_FDCWD, t.path("probe").c_str());
    return supported;
}

} // namespace

TEST(WalkSafety, NothingOutsideIsListedWhileDirectoriesAreSwappedForLinks) {
    TempTree t;
    const int dirs = 6;
    t.file("outside/OUTSIDE_file");
    t.file("outside/deeper/OUTSIDE_deep");
    for (int k = 0; k < dirs; k++) {
        const std::string d = "tree/d" + std::to_string(k);
        for (int i = 0; i < 20; i++)
            t.file(d + "/f" + std::to_string(i));
        t.file(d + "/sub/inner");
        t.symlink("hold/l" + std::to_string(k), t.path("outside"));
    }

    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0)
        keep_swapping(t, dirs);

    // The same walk, in several forms that must never follow a link below the start.
    const std::vector<std::vector<std::string>> forms = {
        {"tree"},
        {"-P", "tree", "-name", "*", "-print"},
        {"-H", "tree", "-depth"},
        {"tree", "!", "-lname", "x"}, // reads every entry's status by its short name
        // Directories read ahead by threads, and the status of every entry with them.
        {"-j8", "tree"},
        {"-j8", "-H", "tree", "-depth", "-xdev"},
        {"-j8", "tree", "-size", "-1k"},
        // Commands, with directories read ahead: a command's start makes what was read
        // before it stale, and the walk reads it again while the swaps go on.
        {"-j8", "tree", "-exec", "echo", "{}", "+"},
        {"-j8", "tree", "-name", "f1*", "-execdir", "echo", "{}", ";"},
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int runs = 0;
    while (std::chrono::steady_clock::now() < deadline || runs < int(forms.size())) {
        const auto &args = forms[size_t(runs) % forms.size()];
        Result r = dirquest(args, in(t));
        runs++;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("OUTSIDE")) << r.out;
        EXPECT_EQ(std::string::npos, r.err.find("OUTSIDE")) << r.err;
        // A directory that is not what it was examined as is not entered, and one moved
        // away while it is walked below the levels held open stops the walk (it cannot
        // go back up safely), which is reported with the path: either way the tree was
        // walked.
        EXPECT_TRUE(!r.out.empty() || r.err.find("tree") != std::string::npos)
            << "the walk did not happen: " << r.err;
        if (HasFailure())
            break;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    RecordProperty("walks", runs);
}

// Deletion is where a race becomes data loss: whatever the walk meets in place of a
// directory it examined, nothing outside the tree may be removed. The outside
// directory holds the same names as the tree, so that a removal misdirected into it
// would find something to remove.
TEST(WalkSafety, DeleteRemovesNothingOutsideWhileDirectoriesAreSwappedForLinks) {
    TempTree t;
    const int dirs = 6;
    const std::vector<std::string> outside_files = {"outside/f0", "outside/f1", "outside/sub/inner",
                                                    "outside/sub/deeper/x"};
    for (const std::string &f : outside_files)
        t.file(f);
    const std::vector<Swap> swaps = exchange_supported(t)
                                        ? std::vector<Swap>{Swap::EXCHANGE_OR_RENAME, Swap::RENAME}
                                        : std::vector<Swap>{Swap::RENAME};
    // Directories are opened to be examined, or (under -xdev) examined by name and
    // opened to be read, which a swap in between turns into the outside directory.
    const std::vector<std::vector<std::string>> forms = {
        {"tree", "-delete"},
        {"tree", "-xdev", "-delete"},
        {"-H", "tree", "-mount", "-delete", "-print"},
        {"tree", "-depth", "-name", "*", "-delete"},
        // Directories read ahead by threads.
        {"-j8", "tree", "-delete"},
        {"-j8", "tree", "-xdev", "-delete"},
        {"-j8", "-H", "tree", "-mount", "-delete", "-print"},
        {"-j8", "tree", "-size", "-1k", "-delete"},
        // A command run in each directory the walk holds: it removes the directory's
        // files by name there, whatever is swapped in beside it.
        {"-j8", "tree", "-type", "f", "-execdir", "rm", "{}", "+"},
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0, disturbed = 0;
    while (std::chrono::steady_clock::now() < deadline || runs < 200) {
        remove_tree(AT_FDCWD, t.path("tree").c_str());
        remove_tree(AT_FDCWD, t.path("hold").c_str());
        for (int k = 0; k < dirs; k++) {
            const std::string d = "tree/d" + std::to_string(k);
            for (int i = 0; i < 4; i++)
                t.file(d + "/f" + std::to_string(i));
            t.file(d + "/sub/inner");
            t.file(d + "/sub/deeper/x");
            t.symlink("hold/l" + std::to_string(k), t.path("outside"));
        }
        const auto &args = forms[size_t(runs) % forms.size()];
        const Swap how = swaps[size_t(runs / int(forms.size())) % swaps.size()];
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0)
            keep_swapping(t, dirs, how);
        Result r = dirquest(args, in(t));
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        runs++;
        disturbed += r.status != 0;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("outside")) << r.out;
        for (const std::string &f : outside_files)
            EXPECT_TRUE(exists(t.path(f)))
                << f << " removed by " << words(args) << " in run " << runs << "\n"
                << r.err;
        if (HasFailure())
            break;
    }
    RecordProperty("runs", runs);
    RecordProperty("disturbed", disturbed);
    // The race was met: some runs found a link or a moved directory in their way.
    EXPECT_GT(disturbed, 0) << runs << " runs";
}

TEST(WalkSafety, ChainLongerThanPathMaxIsPrintedCompletely) {
    TempTree t;
    const std::string name(200, 'x');
    const int depth = PATH_MAX / 200 + 5;
    int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(0, mkdirat(fd, "chain", 0755));
    int next = openat(fd, "chain", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    std::string expected = "chain\n", path = "chain";
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
        next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += "/" + name;
        expected += path + "\n";
    }
    close(openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
    close(fd);
    expected += path + "/leaf\n";
    ASSERT_GT(path.size(), size_t(PATH_MAX));

    EXPECT_RAN(dirquest({"chain"}, in(t)), expected, "", 0);
}
