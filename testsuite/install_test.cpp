// make install and make uninstall: what the one puts below DESTDIR and the prefix,
// the other removes, and nothing else.
#include <filesystem>
#include <string>

#include "harness.h"

using namespace e2e;

namespace {

// The files below `root`, relative to it, sorted, one per line.
std::string files_below(const std::string &root) {
    std::string list;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory())
            list += entry.path().string().substr(root.size()) + "\n";
    return sorted_lines(list);
}

} // namespace

TEST(Install, UninstallRemovesExactlyWhatInstallPut) {
    TempTree t;
    const std::string stage = t.dir("stage");
    t.file("stage/usr/local/bin/other", "another program's");
    t.file("stage/usr/local/share/man/man1/other.1");
    const RunOptions into_stage = with_env({"DESTDIR=" + stage});
    const Result installed = run(
        "/usr/bin/env", {"cmake", "--install", BUILD_DIR, "--prefix", "/usr/local"}, into_stage);
    ASSERT_EQ(0, installed.status) << installed.err;
    EXPECT_EQ("/usr/local/bin/dirquest\n"
              "/usr/local/bin/other\n"
              "/usr/local/bin/ridure\n"
              "/usr/local/share/bash-completion/completions/dirquest\n"
              "/usr/local/share/fish/vendor_completions.d/dirquest.fish\n"
              "/usr/local/share/man/man1/dirquest.1\n"
              "/usr/local/share/man/man1/other.1\n"
              "/usr/local/share/man/man1/ridure.1\n"
              "/usr/local/share/zsh/site-functions/_dirquest\n",
              files_below(stage));
    // The build directory named relative to the working directory, as make names it.
    const std::string build = std::filesystem::relative(BUILD_DIR, t.root()).string();
    const Result removed = run("/usr/bin/env",
                               {"cmake", "-DBUILD=" + build, "-DPREFIX=/usr/local", "-P",
                                SOURCE_DIR "/cmake/uninstall.cmake"},
                               in(t, into_stage));
    ASSERT_EQ(0, removed.status) << removed.err;
    EXPECT_EQ("/usr/local/bin/other\n/usr/local/share/man/man1/other.1\n", files_below(stage));
    // Run again, it finds nothing more to remove.
    EXPECT_EQ(0, run("/usr/bin/env",
                     {"cmake", "-DBUILD=" BUILD_DIR, "-DPREFIX=/usr/local", "-P",
                      SOURCE_DIR "/cmake/uninstall.cmake"},
                     into_stage)
                     .status);
    EXPECT_EQ("/usr/local/bin/other\n/usr/local/share/man/man1/other.1\n", files_below(stage));
}
