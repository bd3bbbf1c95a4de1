// passfs: a read-only pass-through of a directory, as a FUSE file system, for the
// tests and the benchmarks. It uses libfuse's high-level interface with its defaults
// where they matter to a walker: without `-o use_ino` the directory records carry
// libfuse's unknown inode number (every entry alike) and the statuses the node
// numbers, as most FUSE file systems do; with it, both carry the inode numbers of the
// directory passed through. The kernel caches nothing (every timeout is 0, no
// READDIRPLUS), so every name the walker looks at is a request answered here; a
// fixed delay before each answer makes it a file system of known latency.
//
//   passfs SOURCE MOUNTPOINT [-f] [-o use_ino] [-o delay_us=N] [-o threads=N]
//          [-o count_file=PATH] [other mount options]
//
// On unmount it writes the number of requests it served (one line) to count_file,
// or to standard error. With -f it stays in the foreground until it is unmounted.
#define FUSE_USE_VERSION 312

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Settings {
    char *source = nullptr;
    char *count_file = nullptr;
    unsigned delay_us = 0;
    unsigned threads = 64;
    int use_ino = 0;
};

Settings settings;
int source_fd = -1;
std::atomic<unsigned long> served{0};

const struct fuse_opt option_spec[] = {
    {"delay_us=%u", offsetof(Settings, delay_us), 0},
    {"threads=%u", offsetof(Settings, threads), 0},
    {"count_file=%s", offsetof(Settings, count_file), 0},
    {"use_ino", offsetof(Settings, use_ino), 1},
    FUSE_OPT_END,
};

// Every request: counted, then answered after the delay.
void serve() {
    served.fetch_add(1, std::memory_order_relaxed);
    if (settings.delay_us == 0)
        return;
    struct timespec delay = {static_cast<time_t>(settings.delay_us / 1000000),
                             static_cast<long>(settings.delay_us % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// The name of `path` (absolute within the file system) relative to the source.
const char *relative(const char *path) {
    return path[1] == '\0' ? "." : path + 1;
}

void *pass_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    cfg->use_ino = settings.use_ino;
    cfg->readdir_ino = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->ac_attr_timeout_set = 1;
    cfg->ac_attr_timeout = 0;
    cfg->kernel_cache = 0;
    return nullptr;
}

int pass_getattr(const char *path, struct stat *st, struct fuse_file_info *) {
    serve();
    return fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int pass_readlink(const char *path, char *buf, size_t size) {
    serve();
    const ssize_t n = readlinkat(source_fd, relative(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int pass_opendir(const char *path, struct fuse_file_info *fi) {
    serve();
    const int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        close(fd);
        return -err;
    }
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

int pass_readdir(const char *, void *buf, fuse_fill_dir_t filler, off_t offset,
                 struct fuse_file_info *fi, enum fuse_readdir_flags) {
    serve();
    DIR *dir = reinterpret_cast<DIR *>(fi->fh);
    if (offset != telldir(dir))
        seekdir(dir, offset);
    for (;;) {
        errno = 0;
        const struct dirent *d = readdir(dir);
        if (d == nullptr)
            return errno != 0 ? -errno : 0;
        struct stat st = {};
        st.st_ino = d->d_ino;
        st.st_mode = DTTOIF(d->d_type);
        if (filler(buf, d->d_name, &st, telldir(dir), static_cast<fuse_fill_dir_flags>(0)) != 0)
            return 0;
    }
}

int pass_releasedir(const char *, struct fuse_file_info *fi) {
    serve();
    closedir(reinterpret_cast<DIR *>(fi->fh));
    return 0;
}

int pass_open(const char *path, struct fuse_file_info *fi) {
    serve();
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = openat(source_fd, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int pass_read(const char *, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    serve();
    const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int pass_release(const char *, struct fuse_file_info *fi) {
    serve();
    close(static_cast<int>(fi->fh));
    return 0;
}

int pass_statfs(const char *, struct statvfs *sv) {
    serve();
    return fstatvfs(source_fd, sv) == 0 ? 0 : -errno;
}

struct fuse_operations operations() {
    struct fuse_operations ops = {};
    ops.init = pass_init;
    ops.getattr = pass_getattr;
    ops.readlink = pass_readlink;
    ops.opendir = pass_opendir;
    ops.readdir = pass_readdir;
    ops.releasedir = pass_releasedir;
    ops.open = pass_open;
    ops.read = pass_read;
    ops.release = pass_release;
    ops.statfs = pass_statfs;
    return ops;
}

// The first word that is not an option is the source; the rest go to libfuse.
int take_source(void *data, const char *arg, int key, struct fuse_args *) {
    Settings *s = static_cast<Settings *>(data);
    if (key == FUSE_OPT_KEY_NONOPT && s->source == nullptr) {
        s->source = strdup(arg);
        return 0;
    }
    return 1;
}

void report_count() {
    const std::string line = std::to_string(served.load()) + "\n";
    if (settings.count_file == nullptr) {
        fputs(line.c_str(), stderr);
        return;
    }
    // Written whole under another name, then renamed: a reader sees all of it or none.
    const std::string temporary = std::string(settings.count_file) + ".part";
    FILE *f = fopen(temporary.c_str(), "w");
    if (f == nullptr || fputs(line.c_str(), f) < 0 || fclose(f) != 0 ||
        rename(temporary.c_str(), settings.count_file) != 0)
        perror(settings.count_file);
}

} // namespace

int main(int argc, char *argv[]) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &settings, option_spec, take_source) != 0)
        return 1;
    struct fuse_cmdline_opts cmdline = {};
    if (fuse_parse_cmdline(&args, &cmdline) != 0)
        return 1;
    if (settings.source == nullptr || cmdline.mountpoint == nullptr) {
        fprintf(stderr,
                "usage: %s SOURCE MOUNTPOINT [-f] [-o use_ino] [-o delay_us=N] "
                "[-o threads=N] [-o count_file=PATH]\n",
                argv[0]);
        return 1;
    }
    source_fd = open(settings.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source_fd < 0) {
        perror(settings.source);
        return 1;
    }
    const struct fuse_operations ops = operations();
    struct fuse *fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (fuse == nullptr)
        return 1;
    int status = 1;
    if (fuse_mount(fuse, cmdline.mountpoint) == 0) {
        if (fuse_daemonize(cmdline.foreground) == 0 &&
            fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
            struct fuse_loop_config *loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, settings.threads < 64 ? 64 : settings.threads);
            fuse_loop_cfg_set_idle_threads(loop, settings.threads < 64 ? 64 : settings.threads);
            status = fuse_loop_mt(fuse, loop) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(fuse_get_session(fuse));
        }
        fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
    report_count();
    free(cmdline.mountpoint);
    fuse_opt_free_args(&args);
    return status;
}
