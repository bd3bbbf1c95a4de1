// End-to-end test support: run a built program and check what it wrote and how
// it ended, on fixture trees made in fresh temporary directories.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

struct RunOptions {
    // The whole environment of the child. The default is a fixed, minimal one.
    std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC", "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::string cwd = {};         // working directory; empty: the test's own
    std::string input = {};       // standard input (a pipe unless input_tty)
    bool input_tty = false;       // standard input is a pseudo-terminal
    bool output_tty = false;      // standard output is a pseudo-terminal
    std::string output_file = {}; // standard output opened from this file (e.g. /dev/full)
    bool close_stdout = false;    // start the child with descriptor 1 closed
    bool unprivileged = false;    // run as unprivileged_uid() and unprivileged_gid()
    int timeout_seconds = 120;    // killed (status 137) after this
    // Soft resource limits set in the child (setrlimit), e.g. {RLIMIT_STACK, 65536}.
    std::vector<std::pair<int, rlim_t>> limits = {};
};

struct Result {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + signal number
};

// The user that unprivileged runs and the fixtures given to them belong to: uid and
// gid 65534 when the tests run as root; otherwise whoever runs them, who is bound
// by permission bits already (and cannot become anyone else).
bool running_as_root();
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// The processors of this process's affinity mask.
int affinity_processors();

// Paths of the programs under test; diagnostics begin with them.
inline const std::string DQ = DIRQUEST_BIN;
inline const std::string RIDURE = RIDURE_BIN;

// A copy of `program` that the unprivileged user can execute wherever the build
// is; unprivileged runs execute it under the program's own name.
const std::string &reachable_copy(const std::string &program);

Result run(const std::string &program, const std::vector<std::string> &args,
           const RunOptions &opts = {});
Result dirquest(const std::vector<std::string> &args, const RunOptions &opts = {});
Result ridure(const std::vector<std::string> &args, const RunOptions &opts = {});

// Options with `var=value` added to (or replacing) the default environment.
RunOptions with_env(std::initializer_list<std::string> vars, RunOptions opts = {});

// Checks output, diagnostics and status in one go; every difference is reported.
::testing::AssertionResult ran(const Result &r, const std::string &out, const std::string &err,
                               int status);
#define EXPECT_RAN(result, out, err, status)                                                       \
    EXPECT_TRUE(::e2e::ran((result), (out), (err), (status)))

// The lines of `text`, sorted, joined again (for output whose order is not defined).
std::string sorted_lines(const std::string &text);
// Like `ran`, with the lines of standard output compared sorted.
::testing::AssertionResult ran_sorted(const Result &r, const std::string &out,
                                      const std::string &err, int status);
#define EXPECT_RAN_SORTED(result, out, err, status)                                                \
    EXPECT_TRUE(::e2e::ran_sorted((result), (out), (err), (status)))

// "<path of dirquest>: message\n", a diagnostic as dirquest writes it.
std::string diag(const std::string &message);

// The words of a command line, each between apostrophes, for test traces.
std::string words(const std::vector<std::string> &args);

// A table row: a dirquest command line and everything it must give.
struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
    RunOptions opts = {};
};
// Runs every case with its own options, or all of them with `shared`.
void expect_cases(const std::vector<Case> &cases);
void expect_cases(const std::vector<Case> &cases, const RunOptions &shared);

// A table row for a command line that succeeds quietly: only its output varies.
struct OutputCase {
    std::vector<std::string> args;
    std::string out;
};
enum class Order { Exact, Sorted }; // Sorted: output lines compared sorted
// Runs `prefix` followed by each case's words with `opts`; each must give its
// output, no diagnostics and status 0.
void expect_outputs(const std::vector<OutputCase> &cases, const RunOptions &opts,
                    Order order = Order::Exact, const std::vector<std::string> &prefix = {});

class TempTree;
// `opts` with the working directory at the root of `tree`.
RunOptions in(const TempTree &tree, RunOptions opts = {});

// A fixture tree in a fresh temporary directory, reachable by the unprivileged
// user, removed afterwards even when parts of it were made unreadable.
class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &rel) const; // root + "/" + rel

    // Each creates what it names, with missing parent directories, and returns its path.
    std::string file(const std::string &rel, const std::string &bytes = "", mode_t mode = 0644);
    std::string dir(const std::string &rel, mode_t mode = 0755);
    std::string symlink(const std::string &rel, const std::string &target);
    std::string fifo(const std::string &rel, mode_t mode = 0644);
    // A socket bound there; the file stays after its descriptor is closed.
    std::string socket(const std::string &rel);
    std::string hardlink(const std::string &rel, const std::string &existing_rel);
    void chmod(const std::string &rel, mode_t mode);
    // Access and modification times, in seconds since the epoch (symbolic links themselves).
    void set_times(const std::string &rel, time_t atime, time_t mtime);
    // Hands the whole tree to the unprivileged user (nothing to do when not root).
    void give_to_unprivileged();

  private:
    std::string root_;
};

// What a run left on disk. `contents` is every byte of the file, or "" when it cannot
// be opened; `exists` and `status_of` do not follow a symbolic link, and `status_of`
// fails the test (giving a zeroed status) when the path cannot be examined.
std::string contents(const std::string &path);
bool exists(const std::string &path);
struct stat status_of(const std::string &path);
// The names of the entries of directory `dir` ("." and ".." aside) in the order the
// system lists them (empty when it cannot be read).
std::vector<std::string> listing_order(const std::string &dir);
// Makes the directories T/p and T/q in `tree` and gives their paths below its root
// ("T/p" or "T/q") in the order the system lists T: the walk comes to `first` before
// `later`. Fails the test when T cannot be listed (call it under
// ASSERT_NO_FATAL_FAILURE).
void two_directories_in_listing_order(TempTree &tree, std::string *first, std::string *later);

} // namespace e2e
