/*
 * Runs programs as child processes on throwaway directory trees and turns their output,
 * diagnostics and status into test assertions. The central path is a fork that wires up three
 * channels, prepares the child and executes the program, while the parent feeds input and collects
 * output in one poll loop until both output streams end or the deadline passes. The wrappers and
 * table-driven checks go through that path and compare the collected result with the expected one.
 * Fixture trees are built relative to a temporary root and removed by their destructor, so a tree
 * must outlive the runs that use it.
 */
#include "harness.h"
#include "remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

// Called in the forked child only. It leaves with _exit, since a normal exit would run static
// destructors there, and the one of reachable_copies would remove the directory the parent still
// uses. The caller of run sees status 127 and, once descriptor 2 is connected, the message in
// Result::err.
[[noreturn]] void child_fail(const char *what) {
    dprintf(2, "harness: %s: %s\n", what, strerror(errno));
    _exit(127);
}

// Raw mode turns off echo and newline translation, so bytes pass through the terminal unchanged:
// "in\n" written by the program arrives as "in\n", not "in\r\n".
void make_raw(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// One end for the child, one for the parent: a pipe or a pseudo-terminal pair.
struct Channel {
    int parent = -1;
    int child = -1;
    bool tty = false;

    // Both ends are close-on-exec. If the program inherited the parent's writing end of its own
    // standard input, it would never see end of file there.
    void open_pipe(bool child_reads) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        parent = child_reads ? fds[1] : fds[0];
        child = child_reads ? fds[0] : fds[1];
    }
    void open_pty() {
        if (openpty(&parent, &child, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        make_raw(child);
        // openpty takes no close-on-exec flag, so it is set afterwards on both ends.
        fcntl(parent, F_SETFD, FD_CLOEXEC);
        fcntl(child, F_SETFD, FD_CLOEXEC);
        tty = true;
    }
    void close_child() {
        if (child >= 0)
            close(child);
        child = -1;
    }
};

// The unprivileged user may be unable to reach the build directory (a checkout
// under a 0700 home, say), so it runs copies of the programs, made in one
// directory per test process on first use and removed when the process ends.
class ReachableCopies {
  public:
    ~ReachableCopies() {
        if (!dir_.empty())
            remove_tree(AT_FDCWD, dir_.c_str());
    }

    // Copies a program once and then finds it by its original path. The reference points into a
    // vector that grows, so use it before asking for a copy of another program.
    const std::string &of(const std::string &program) {
        for (const auto &[original, copy] : copies_)
            if (original == program)
                return copy;
        if (dir_.empty())
            make_dir();
        // Copies are named by their index ("0", "1", ...), so two programs with the same file name
        // in different directories do not collide.
        std::string copy = dir_ + "/" + std::to_string(copies_.size());
        std::filesystem::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
        copies_.emplace_back(program, copy);
        return copies_.back().second;
    }

  private:
    void make_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dq-bin-XXXXXX").string();
        // mkdtemp fills in the name in place and makes the directory with mode 0700; the chmod
        // that follows lets the unprivileged user enter it.
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        ::chmod(tmpl.c_str(), 0755);
        dir_ = tmpl;
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::string>> copies_;
};

ReachableCopies reachable_copies;

} // namespace

bool running_as_root() {
    return geteuid() == 0;
}

// Gives 0 when the mask cannot be read.
int affinity_processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

uid_t unprivileged_uid() {
    return running_as_root() ? kNobody : geteuid();
}

gid_t unprivileged_gid() {
    return running_as_root() ? kNobody : getegid();
}

const std::string &reachable_copy(const std::string &program) {
    return reachable_copies.of(program);
}

Result run(const std::string &program, const std::vector<std::string> &args,
           const RunOptions &opts) {
    Channel in, out, err;
    if (opts.input_tty)
        in.open_pty();
    else
        in.open_pipe(true);
    if (opts.output_tty)
        out.open_pty();
    else
        out.open_pipe(false);
    err.open_pipe(false);

    std::vector<std::string> argv_s = {program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (auto &a : argv_s)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : opts.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // The copy keeps the program's own path as its name, so diagnostics do not change.
    const bool drop = opts.unprivileged && running_as_root();
    // The copy must be made before the fork: made in the child, it would be unknown to the parent,
    // which could neither reuse it nor remove it.
    const std::string &image = drop ? reachable_copy(program) : program;

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        if (opts.input_tty || opts.output_tty) {
            setsid(); // so that the terminal can become the controlling one
        }
        // dup2 gives descriptors without the close-on-exec flag, so the standard streams survive
        // execve while the channel ends they came from are closed by it. With descriptor 2 in
        // place, later setup failures reach the parent as diagnostics.
        if (dup2(in.child, 0) < 0 || dup2(err.child, 2) < 0)
            child_fail("dup2");
        if (!opts.output_file.empty()) {
            // Opened before the chdir and the change of user: a relative name is resolved in the
            // test's own directory, and the file is opened with the test's own rights. The output
            // channel then has no writer after execve, so Result::out stays empty.
            int fd = open(opts.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0)
                child_fail("output file");
            close(fd);
        } else if (dup2(out.child, 1) < 0) {
            child_fail("dup2");
        }
        if (opts.close_stdout)
            close(1);
        // Done before privileges are dropped, so the working directory may be one that the
        // unprivileged user could not enter by itself.
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
            child_fail("chdir");
        if (drop) {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                child_fail("dropping privileges");
        }
        for (const auto &[resource, soft] : opts.limits) {
            struct rlimit limit;
            if (getrlimit(resource, &limit) != 0)
                child_fail("getrlimit");
            // Only the soft limit changes. A value above the hard limit makes setrlimit fail for
            // the unprivileged user, which ends the child with status 127.
            limit.rlim_cur = soft;
            if (setrlimit(resource, &limit) != 0)
                child_fail("setrlimit");
        }
        // The parent ignores SIGPIPE from its first run on, and an ignored signal stays ignored
        // across fork and execve. Without this reset, programs started by later runs would get
        // EPIPE where they normally die of the signal.
        signal(SIGPIPE, SIG_DFL);
        // The program starts with its standard streams only, whatever the test
        // runner left open.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execve(image.c_str(), argv.data(), envp.data());
        child_fail("execve");
    }
    // The parent must give up its copies of the child's ends: while it held the writing ends,
    // reading the output would never come to end of file.
    in.close_child();
    out.close_child();
    err.close_child();

    Result r{};
    size_t written = 0;
    // A program that exits before reading all its input leaves the pipe without a
    // reader: the write fails with EPIPE, which ends the feeding, instead of the signal
    // ending the test program.
    signal(SIGPIPE, SIG_IGN);
    // With nothing to feed, closing the pipe gives the child end of file at once. A terminal stays
    // open instead, because closing the parent's side would hang it up.
    if (opts.input.empty() && !opts.input_tty) {
        close(in.parent);
        in.parent = -1;
    }
    // A blocking write of a large input could deadlock: the parent would wait for room in the pipe
    // while the child waits for someone to read its output.
    fcntl(in.parent, F_SETFL, O_NONBLOCK);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
    bool killed = false;
    // Ends when both output streams have closed, not when the child exits. A background process
    // that inherited one of them keeps the loop going until the deadline.
    while (out.parent >= 0 || err.parent >= 0) {
        struct pollfd fds[3];
        int n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out.parent >= 0)
            fds[idx_out = n++] = {out.parent, POLLIN, 0};
        if (err.parent >= 0)
            fds[idx_err = n++] = {err.parent, POLLIN, 0};
        if (in.parent >= 0 && written < opts.input.size())
            fds[idx_in = n++] = {in.parent, POLLOUT, 0};
        int ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     deadline - std::chrono::steady_clock::now())
                     .count();
        // Less than a whole millisecond left counts as expired, so a timeout of 0 kills the child
        // on the first pass. Output collected so far is kept.
        if (ms <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, n, std::min(ms, 1000)) < 0 && errno != EINTR)
            break;
        // Reads at most one buffer per pass, so neither stream starves the other. Any event
        // counts, not just POLLIN: a hang-up is reported without it, and only the read tells
        // whether data remains. An index of -1 means the stream was not polled.
        auto drain = [&](int idx, Channel &ch, std::string &dst) {
            if (idx < 0 || fds[idx].revents == 0)
                return;
            char buf[65536];
            ssize_t got = read(ch.parent, buf, sizeof buf);
            if (got > 0) {
                dst.append(buf, got);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(ch.parent); // EOF; a pseudo-terminal reports EIO instead
                ch.parent = -1;
            }
        };
        drain(idx_out, out, r.out);
        drain(idx_err, err, r.err);
        if (idx_in >= 0 && fds[idx_in].revents != 0) {
            // A write may take only part of the input: of 100000 bytes, an empty pipe may accept
            // 65536, and the remaining 34464 wait for a later POLLOUT.
            ssize_t put =
                write(in.parent, opts.input.data() + written, opts.input.size() - written);
            if (put > 0)
                written += put;
            // Any other error, such as EPIPE, marks the input as fully written, so the descriptor
            // is not polled again and a pipe is closed just below.
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                written = opts.input.size();
            if (written == opts.input.size() && !opts.input_tty) {
                close(in.parent);
                in.parent = -1;
            }
        }
    }
    // Closed before waiting, so that a child still reading its input pipe sees end of file instead
    // of keeping waitpid blocked.
    if (in.parent >= 0)
        close(in.parent);
    if (out.parent >= 0)
        close(out.parent);
    if (err.parent >= 0)
        close(err.parent);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // 137 is 128 + 9, the number of SIGKILL, and is reported for a timeout whatever waitpid says.
    // A program that dies of SIGABRT (6) gives 134.
    if (killed)
        r.status = 137;
    else if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else
        r.status = 128 + WTERMSIG(wstatus);
    return r;
}

Result dirquest(const std::vector<std::string> &args, const RunOptions &opts) {
    return run(DIRQUEST_BIN, args, opts);
}

Result ridure(const std::vector<std::string> &args, const RunOptions &opts) {
    return run(RIDURE_BIN, args, opts);
}

RunOptions with_env(std::initializer_list<std::string> vars, RunOptions opts) {
    for (const auto &v : vars) {
        // The key keeps its '=', so "TZ=UTC" replaces entries starting with "TZ=" and leaves
        // "TZDIR=..." alone. Each string must contain '=': without it the key is empty and matches
        // the whole environment. When a name is repeated, the last value wins.
        auto key = v.substr(0, v.find('=') + 1);
        std::erase_if(opts.env, [&](const std::string &e) { return e.rfind(key, 0) == 0; });
        opts.env.push_back(v);
    }
    return opts;
}

namespace {

// Breaks the literal after each newline, so "a\n" ends with an empty "" on a line of its own and a
// missing final newline is visible. The unsigned type makes bytes from 0x80 up compare as large
// values, so they are escaped as \x and two digits.
std::string show(const std::string &s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '\n')
            o += "\\n\"\n  \"";
        else if (c == '\\' || c == '"')
            o += std::string("\\") + char(c);
        else if (c < 32 || c >= 127) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        } else
            o += char(c);
    }
    return o + "\"";
}

::testing::AssertionResult compare(const std::string &out_got, const Result &r,
                                   const std::string &out, const std::string &err, int status) {
    // The output is passed apart from the result so that a sorted version can stand in for it.
    // Differences accumulate here, and an empty text means success.
    std::ostringstream why;
    if (out_got != out)
        why << "standard output:\n  " << show(out_got) << "\nexpected:\n  " << show(out) << "\n";
    if (r.err != err)
        why << "standard error:\n  " << show(r.err) << "\nexpected:\n  " << show(err) << "\n";
    if (r.status != status)
        why << "status " << r.status << ", expected " << status << "\n";
    if (why.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
}

} // namespace

// Each line gets a newline back, even a last one that had none: "b\na" becomes "a\nb\n". A sorted
// comparison therefore cannot tell whether the final newline was there.
std::string sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string o;
    for (auto &l : lines)
        o += l + "\n";
    return o;
}

::testing::AssertionResult ran(const Result &r, const std::string &out, const std::string &err,
                               int status) {
    return compare(r.out, r, out, err, status);
}

::testing::AssertionResult ran_sorted(const Result &r, const std::string &out,
                                      const std::string &err, int status) {
    return compare(sorted_lines(r.out), r, sorted_lines(out), err, status);
}

std::string diag(const std::string &message) {
    return DQ + ": " + message + "\n";
}

std::string words(const std::vector<std::string> &args) {
    constexpr size_t shown = 40; // a longer command line is cut short
    std::string text;
    for (size_t k = 0; k < args.size() && k < shown; ++k) {
        if (!text.empty())
            text += ' ';
        text += '\'' + args[k] + '\'';
    }
    // For 45 words, the first 40 are followed by " ... (45 words)".
    if (args.size() > shown)
        text += " ... (" + std::to_string(args.size()) + " words)";
    return text;
}

void expect_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(words(c.args));
        EXPECT_RAN(dirquest(c.args, c.opts), c.out, c.err, c.status);
    }
}

// The options stored in the cases themselves are ignored here.
void expect_cases(const std::vector<Case> &cases, const RunOptions &shared) {
    for (const Case &c : cases) {
        SCOPED_TRACE(words(c.args));
        EXPECT_RAN(dirquest(c.args, shared), c.out, c.err, c.status);
    }
}

void expect_outputs(const std::vector<OutputCase> &cases, const RunOptions &opts, Order order,
                    const std::vector<std::string> &prefix) {
    for (const OutputCase &c : cases) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, opts);
        if (order == Order::Sorted)
            EXPECT_RAN_SORTED(r, c.out, "", 0);
        else
            EXPECT_RAN(r, c.out, "", 0);
    }
}

RunOptions in(const TempTree &tree, RunOptions opts) {
    opts.cwd = tree.root();
    return opts;
}

// ---- fixture trees ----

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "dq-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
    remove_tree(AT_FDCWD, root_.c_str());
}

std::string TempTree::path(const std::string &rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

// Makes the missing directories of `p`, each searchable by everyone whatever the
// umask: tests run the program as another user.
static void make_directories(const fs::path &p) {
    // The recursion stops at the nearest existing ancestor and leaves its mode alone, so a
    // directory made earlier with mode 0700 keeps it when something is added below.
    if (p.empty() || fs::exists(p))
        return;
    make_directories(p.parent_path());
    if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make directory " + p.string());
    ::chmod(p.c_str(), 0755);
}

static void make_parents(const std::string &p) {
    make_directories(fs::path(p).parent_path());
}

std::string TempTree::file(const std::string &rel, const std::string &bytes, mode_t mode) {
    std::string p = path(rel);
    make_parents(p);
    // Created writable and given its final mode only after the bytes are in. That allows modes
    // such as 0444 or 0, and chmod, unlike open, is not subject to the umask. An existing file is
    // truncated.
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + p);
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("cannot write " + p);
    close(fd);
    ::chmod(p.c_str(), mode);
    return p;
}

// The mode applies to the last directory only, even if it already exists; parents made on the way
// get 0755.
std::string TempTree::dir(const std::string &rel, mode_t mode) {
    std::string p = path(rel);
    make_directories(p);
    ::chmod(p.c_str(), mode);
    return p;
}

std::string TempTree::symlink(const std::string &rel, const std::string &target) {
    std::string p = path(rel);
    make_parents(p);
    // The target is stored as given, not resolved against the root, so it may be relative or
    // dangling.
    if (::symlink(target.c_str(), p.c_str()) != 0)
        throw std::runtime_error("cannot link " + p);
    return p;
}

std::string TempTree::fifo(const std::string &rel, mode_t mode) {
    std::string p = path(rel);
    make_parents(p);
    if (mkfifo(p.c_str(), mode) != 0)
        throw std::runtime_error("cannot make fifo " + p);
    ::chmod(p.c_str(), mode);
    return p;
}

std::string TempTree::socket(const std::string &rel) {
    std::string p = path(rel);
    make_parents(p);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating NUL needs a byte. The copy below does not
    // write one; it comes from the zeroed address.
    if (p.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long " + p);
    p.copy(addr.sun_path, p.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("cannot make socket " + p);
    const int bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    close(fd);
    if (bound != 0)
        throw std::runtime_error("cannot bind socket " + p);
    return p;
}

std::string TempTree::hardlink(const std::string &rel, const std::string &existing_rel) {
    std::string p = path(rel);
    make_parents(p);
    // Both names are relative to the root, unlike the target of a symbolic link.
    if (link(path(existing_rel).c_str(), p.c_str()) != 0)
        throw std::runtime_error("cannot hard-link " + p);
    return p;
}

void TempTree::chmod(const std::string &rel, mode_t mode) {
    if (::chmod(path(rel).c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + rel);
}

// Adding or removing an entry later updates the modification time of its directory, so set a
// directory's times after filling it.
void TempTree::set_times(const std::string &rel, time_t atime, time_t mtime) {
    struct timespec ts[2] = {{atime, 0}, {mtime, 0}};
    if (utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set times of " + rel);
}

// Covers what exists at the time of the call; entries added afterwards belong to root again.
// lchown changes symbolic links themselves, never what they point to.
void TempTree::give_to_unprivileged() {
    if (!running_as_root())
        return;
    std::error_code ec;
    lchown(root_.c_str(), kNobody, kNobody);
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        lchown(it->path().c_str(), kNobody, kNobody);
}

std::string contents(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct stat status_of(const std::string &path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "lstat " << path << ": " << strerror(errno);
        st = {};
    }
    return st;
}

std::vector<std::string> listing_order(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A failed opendir leaves the loop without a pass, which gives the empty list.
    for (struct dirent *e; d != nullptr && (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d != nullptr)
        closedir(d);
    return names;
}

void two_directories_in_listing_order(TempTree &tree, std::string *first, std::string *later) {
    tree.dir("T/p");
    tree.dir("T/q");
    const std::vector<std::string> order = listing_order(tree.path("T"));
    // ASSERT_EQ returns from the function on failure, so `first` and `later` are then left as they
    // were. It needs a function returning void, hence the results through pointers.
    ASSERT_EQ(2u, order.size());
    *first = "T/" + order[0];
    *later = "T/" + order[1];
}

} // namespace e2e
