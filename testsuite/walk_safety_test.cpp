// The walk under attack and at its limits: directories swapped for symbolic links to
// an outside directory while they are walked, and paths longer than PATH_MAX.
#include "harness.h"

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

[[noreturn]] void keep_swapping(const TempTree &t, int dirs) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a test that died
    if (getppid() == 1)
        _exit(0);
    for (;;) {
        for (int k = 0; k < dirs; k++) {
            const std::string d = t.path("tree/d" + std::to_string(k));
            const std::string link = t.path("hold/l" + std::to_string(k));
            // Atomic exchange where the file system allows it, two renames otherwise.
            if (renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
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
