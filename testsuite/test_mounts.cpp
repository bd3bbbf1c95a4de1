/*
 * Mounts file systems for one test and records each success in the caller's Mounts, whose
 * destructor takes them down again. Before anything is mounted, private_mounts moves the process
 * into its own mount namespace, and its answer is kept for later calls. A function that fails
 * returns a reason and records no mount point, so cleanup covers just what was really mounted. The
 * FUSE path also records the daemon's pid, because that process has to be waited for after its
 * file system is gone.
 */
#include "test_mounts.h"

#include "harness.h"
#include "requirements.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

std::string private_mounts() {
    // Initialised once, so the namespace is entered on the first call, and later calls get the
    // same answer, a failure included.
    static const std::string why = []() -> std::string {
        if (std::string why = missing_root("mounts file systems"); !why.empty())
            return why;
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace of its own: ") + strerror(errno);
        // The new namespace starts as a copy whose mounts may still share events with the
        // original; without this step a test's mount could show up outside.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + strerror(errno);
        return "";
    }();
    return why;
}

bool Mounts::unmount_all() {
    bool all = true;
    // Last first, because a later mount can lie inside an earlier one or use its files and would
    // keep it busy.
    for (auto p = points.rbegin(); p != points.rend(); ++p)
        if (umount2(p->c_str(), 0) != 0) {
            // A busy mount is detached lazily so that its path is freed anyway, but the result
            // stays false even if the others went normally.
            all = false;
            umount2(p->c_str(), MNT_DETACH);
        }
    // Emptied so that the destructor, after an explicit call, does not unmount the same points
    // again.
    points.clear();
    return all;
}

Mounts::~Mounts() {
    // Unmounting comes first: it is what makes a FUSE daemon finish, so waiting before it would
    // use up the whole delay.
    unmount_all();
    if (fuse_daemon > 0) {
        int status;
        // Up to 100 polls 50 ms apart, about 5 s; the loop ends early once waitpid returns the pid
        // or an error.
        for (int k = 0; k < 100 && waitpid(fuse_daemon, &status, WNOHANG) == 0; k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the polls ran out, the daemon is still a child: it is killed and then reaped, so that
        // no zombie remains.
        if (kill(fuse_daemon, SIGKILL) == 0)
            waitpid(fuse_daemon, &status, 0);
    }
}

bool Mounts::end_fuse() {
    // The FUSE mount must be the latest one recorded, since the last point is what gets unmounted.
    // If that fails, both records stay for the destructor.
    if (fuse_daemon <= 0 || points.empty() || umount2(points.back().c_str(), 0) != 0)
        return false;
    points.pop_back();
    int status;
    const bool ended = waitpid(fuse_daemon, &status, 0) == fuse_daemon;
    // The pid has been reaped, so the destructor must not wait for it or signal it.
    fuse_daemon = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string mount_kernel_fs(Mounts &m, const std::string &type, const std::string &point,
                            const std::string &data) {
    if (std::string why = private_mounts(); !why.empty())
        return why;
    // With no device behind it, the type also serves as the source name; empty data is passed as
    // null.
    if (mount(type.c_str(), point.c_str(), type.c_str(), 0,
              data.empty() ? nullptr : data.c_str()) != 0)
        return "cannot mount " + type + ": " + strerror(errno);
    m.points.push_back(point);
    return "";
}

std::string mount_tmpfs(Mounts &m, const std::string &point) {
    return mount_kernel_fs(m, "tmpfs", point);
}

std::string mount_overlay(Mounts &m, const std::string &lower, const std::string &upper,
                          const std::string &work, const std::string &point,
                          const std::string &extra) {
    // Gives for example "lowerdir=/l,upperdir=/u,workdir=/w,xino=off". Overlayfs needs the upper
    // and work directories on the same file system.
    std::string data = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    if (!extra.empty())
        data += "," + extra;
    return mount_kernel_fs(m, "overlay", point, data);
}

namespace {

// What it takes to make one kind of image: the mkfs program, the package named when it is missing,
// and the image size for truncate.
struct LoopType {
    const char *type, *mkfs, *package, *size;
};

// 300M: the least xfs accepts, and enough for btrfs not to fall back to mixed groups.
const LoopType LOOP_TYPES[] = {
    {"ext4", "mkfs.ext4", "e2fsprogs", "16M"},
    {"xfs", "mkfs.xfs", "xfsprogs", "300M"},
    {"btrfs", "mkfs.btrfs", "btrfs-progs", "300M"},
};

// Runs the shell command `command` with $1 and $2 set to `a` and `b`, where mkfs and
// the like are found: empty when it succeeded, else the command and what it said.
std::string shell(const std::string &command, const std::string &a, const std::string &b) {
    RunOptions opts;
    opts.env = {"LC_ALL=C", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    // The "sh" fills $0, so a and b arrive as $1 and $2 and the shell does not parse the paths as
    // code.
    const Result r = run("/bin/sh", {"-c", command, "sh", a, b}, opts);
    return r.status == 0 ? "" : command + ": " + r.out + r.err;
}

} // namespace

std::string mount_loop_image(Mounts &m, const std::string &type, const std::string &image,
                             const std::string &point) {
    const LoopType *loop = nullptr;
    for (const LoopType &l : LOOP_TYPES)
        if (type == l.type)
            loop = &l;
    if (loop == nullptr)
        return "no loop image of type " + type + " is known here";
    if (std::string why = private_mounts(); !why.empty())
        return why;
    if (std::string why = missing_tool(loop->mkfs, loop->package); !why.empty())
        return why;
    // truncate makes a sparse file, so 300M takes up little disk until it is written. Only
    // standard output is dropped, which keeps mkfs's errors for the message.
    if (std::string e = shell(std::string("truncate -s ") + loop->size + " \"$1\" && " +
                                  loop->mkfs + " -q \"$1\" >/dev/null",
                              image, point);
        !e.empty())
        return "cannot make a " + type + " image here: " + e;
    // The mount program is used because "-o loop" finds and attaches a loop device. The child
    // shares this process's namespace, so the mount is visible here too.
    if (std::string e = shell("mount -t " + type + " -o loop \"$1\" \"$2\"", image, point);
        !e.empty())
        return "cannot mount a " + type + " loop image here: " + e;
    m.points.push_back(point);
    return "";
}

namespace {

// Starts `words` (a program and its arguments) with /dev/null for input: its pid.
pid_t start_daemon(std::vector<std::string> words) {
    // A failed fork returns -1 to the caller. The words are a copy, because execv wants writable
    // strings; it does no PATH search, so the first must be a path.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        // A leak report at exit would change the daemon's status, which end_fuse expects to be 0.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    return pid;
}

// Whether something is mounted on `point`, from the mount table: asking for the
// status of the point would make a FUSE server answer for its root before the test
// walks it (tests see what a walk makes of a root nobody asked about yet).
bool is_mount_point(const std::string &point) {
    // The mount table lists resolved paths, so a point reached through a symbolic link has to be
    // resolved before comparing.
    char *real = realpath(point.c_str(), nullptr);
    if (real == nullptr)
        return false;
    const std::string wanted = real;
    free(real);
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // The fifth field is the mount point (without spaces in the tests' paths).
        std::istringstream fields(line);
        std::string field;
        for (int k = 0; k < 5 && fields >> field; k++) {
        }
        if (field == wanted)
            return true;
    }
    return false;
}

} // namespace

std::string missing_passfs() {
    if (std::string(PASSFS_BIN).empty())
        return "passfs not built: libfuse3-dev not installed "
               "(apt-get install libfuse3-dev pkg-config)";
    if (std::string why = private_mounts(); !why.empty())
        return why;
    return missing_fuse();
}

std::string mount_passfs(Mounts &m, const std::string &source, const std::string &point,
                         const PassfsOptions &options) {
    if (std::string why = missing_passfs(); !why.empty())
        return why;
    // With "-f" the server stays in the process that was forked, so the pid kept here is the one
    // to wait for.
    std::vector<std::string> words = {PASSFS_BIN, source, point, "-f"};
    if (options.use_ino)
        words.insert(words.end(), {"-o", "use_ino"});
    if (options.delay_us != 0)
        words.insert(words.end(), {"-o", "delay_us=" + std::to_string(options.delay_us)});
    if (!options.count_file.empty())
        words.insert(words.end(), {"-o", "count_file=" + options.count_file});
    if (options.allow_other)
        words.insert(words.end(), {"-o", "allow_other"});
    const pid_t pid = start_daemon(words);
    if (pid < 0)
        return std::string("cannot start the FUSE pass-through: fork: ") + strerror(errno);
    // Recorded before the wait, so that the destructor also ends a daemon that does not mount in
    // time.
    m.fuse_daemon = pid;
    // 200 tries 25 ms apart make the 5 s of the last message.
    for (int k = 0; k < 200; k++) {
        if (is_mount_point(point)) {
            m.points.push_back(point);
            return "";
        }
        int status;
        // The daemon ended without mounting and is reaped here. The number reported is the raw
        // wait status: exit code 1 shows as 256, a failed execv as 32512.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m.fuse_daemon = -1;
            return "the FUSE pass-through could not mount: status " + std::to_string(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "the FUSE pass-through could not mount: not mounted within 5 s";
}

} // namespace e2e
