// dq_floor: the least work a single-threaded walker can do to list a tree, the yardstick
// the benchmarks hold dirquest against. Per directory: one openat relative to the parent's
// descriptor, getdents64 until the end, one close; no status call unless asked for; every
// path goes into one large output buffer. It never follows symbolic links.
//
//   dq_floor [OPTION]... START
//     --stat         read every entry's status (fstatat, not following links)
//     --chdir        walk as a walker that changes directory must (as dirquest's
//                    walker did before it walked by descriptor): open each directory
//                    relative to the working directory, take its status from that
//                    descriptor (fstat), fchdir into it and read it; keep the
//                    descriptor while its subdirectories are walked, and come back up
//                    from one of them by closing the child's descriptor and fchdir to
//                    this one. Only the first 100 levels (or a quarter of the
//                    open-files limit) keep theirs: a deeper directory closes its
//                    descriptor once read, and its subdirectories come back up through
//                    "..": open, check (fstat), fchdir, close
//     --name PAT     print only entries whose name matches PAT (fnmatch, no flags)
//     --type-f       print only regular files
//     --type C       print only entries of type C: f, d or l (from d_type)
//     --uid N        print only entries owned by user id N (needs --stat)
//     --perm-all M   print only entries with every bit of the octal mode M (needs --stat)
//     --empty        print only empty regular files (needs --stat) and directories
//                    with no entries, each directory once it has been read
//     --size-k-gt N  print only entries larger than N kilobytes, rounded up (needs --stat)
//     --with-size    print "PATH SIZE" (needs --stat)
//     --mtime-within N  print only entries modified less than N seconds before the
//                    start, to the nanosecond (needs --stat)
//     --newer REF    print only entries modified later than REF was (needs --stat)
//     --exec CMD     run CMD with the selected paths in batches of at most 128 KiB of
//                    argument text, as `-exec CMD {} +` does, instead of printing them
//     --delete       remove START and everything below it, printing nothing: each
//                    directory is read to the end, then its entries are removed with
//                    unlinkat relative to its descriptor (subdirectories first emptied
//                    the same way, through a descriptor opened relative to it), and
//                    finally the directory itself relative to its parent's descriptor
//
// Entries come in directory order, each directory's names before its subdirectories'
// contents.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <error.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FloorOptions {
    bool read_status = false;
    bool change_dir = false;
    const char *name_pattern = nullptr;
    unsigned char only_type = DT_UNKNOWN; // DT_UNKNOWN: any type
    long long uid = -1;                   // -1: no owner test
    long perm_all = -1;                   // -1: no permission test
    bool empty = false;
    long min_kilobytes = -1; // -1: no size test
    bool with_size = false;
    const char *command = nullptr;
    bool mtime_test = false; // print only entries modified after mtime_after
    struct timespec mtime_after = {};
    bool remove = false;
};
FloorOptions floor_options;

// ---- output ----------------------------------------------------------------------------

constexpr size_t output_size = 1 << 20;
char output_buffer[output_size];
size_t output_used = 0;

void write_all(const char *data, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error(1, errno, "write error");
        }
        data += n;
        length -= n;
    }
}

void flush_output() {
    write_all(output_buffer, output_used);
    output_used = 0;
}

void put_bytes(const char *data, size_t length) {
    if (output_used + length > output_size) {
        flush_output();
        if (length > output_size) {
            write_all(data, length);
            return;
        }
    }
    memcpy(output_buffer + output_used, data, length);
    output_used += length;
}

void put_number(long long value) {
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%lld", value);
    put_bytes(digits, n);
}

// ---- batched command ---------------------------------------------------------------------

constexpr size_t batch_limit = 128 * 1024;
char batch_text[batch_limit];
size_t batch_used = 0;
char **batch_argv = nullptr;
size_t batch_count = 0, batch_capacity = 0;
int failed_commands = 0;

void run_batch() {
    if (batch_count <= 1)
        return;
    batch_argv[batch_count] = nullptr;
    pid_t pid = fork();
    if (pid < 0)
        error(1, errno, "fork");
    if (pid == 0) {
        execvp(batch_argv[0], batch_argv);
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            error(1, errno, "waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failed_commands++;
    batch_count = 1;
    batch_used = strlen(floor_options.command) + 1;
}

void add_batch_argument(const char *text, size_t length) {
    if (batch_used + length + 1 > batch_limit)
        run_batch();
    if (batch_count + 2 > batch_capacity) {
        batch_capacity = batch_capacity ? 2 * batch_capacity : 1024;
        batch_argv = static_cast<char **>(realloc(batch_argv, batch_capacity * sizeof(char *)));
        if (batch_argv == nullptr)
            error(1, 0, "memory exhausted");
    }
    char *copy = batch_text + batch_used;
    memcpy(copy, text, length);
    copy[length] = '\0';
    batch_used += length + 1;
    batch_argv[batch_count++] = copy;
}

// ---- selection ---------------------------------------------------------------------------

// The path being visited lives in one growing buffer; `path_length` is its current end.
char *path = nullptr;
size_t path_length = 0, path_capacity = 0;

void ensure_path_room(size_t needed) {
    if (needed <= path_capacity)
        return;
    path_capacity = needed + 4096;
    path = static_cast<char *>(realloc(path, path_capacity));
    if (path == nullptr)
        error(1, 0, "memory exhausted");
}

// Decides on one entry and prints it. `type` is a DT_ code; `status` is null unless read.
void select_entry(const char *name, unsigned char type, const struct stat *status) {
    if (floor_options.name_pattern != nullptr && fnmatch(floor_options.name_pattern, name, 0) != 0)
        return;
    if (floor_options.only_type != DT_UNKNOWN && type != floor_options.only_type)
        return;
    if (floor_options.uid >= 0 && status->st_uid != floor_options.uid)
        return;
    if (floor_options.perm_all >= 0 &&
        (status->st_mode & floor_options.perm_all) != floor_options.perm_all)
        return;
    // Directories are judged once read (walk_directory).
    if (floor_options.empty && (type != DT_REG || status->st_size != 0))
        return;
    if (floor_options.min_kilobytes >= 0) {
        long long kilobytes = (status->st_size + 1023) / 1024;
        if (kilobytes <= floor_options.min_kilobytes)
            return;
    }
    if (floor_options.mtime_test) {
        const struct timespec m = status->st_mtim, r = floor_options.mtime_after;
        if (m.tv_sec < r.tv_sec || (m.tv_sec == r.tv_sec && m.tv_nsec <= r.tv_nsec))
            return;
    }
    if (floor_options.command != nullptr) {
        add_batch_argument(path, path_length);
        return;
    }
    put_bytes(path, path_length);
    if (floor_options.with_size) {
        put_bytes(" ", 1);
        put_number(status->st_size);
    }
    put_bytes("\n", 1);
}

unsigned char type_from_mode(mode_t mode) {
    if (S_ISDIR(mode))
        return DT_DIR;
    if (S_ISREG(mode))
        return DT_REG;
    if (S_ISLNK(mode))
        return DT_LNK;
    return DT_UNKNOWN;
}

// ---- walking -----------------------------------------------------------------------------

constexpr size_t dents_size = 256 * 1024;
char dents_buffer[dents_size];

struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool is_dot_or_dotdot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Identity {
    dev_t dev;
    ino_t ino;
};

// Under --chdir, the levels of the path that keep their directory's descriptor while
// its subdirectories are walked (level 0 is the start point), as in dirquest's walker.
constexpr long max_held_levels = 100;
long held_levels = 0;

long held_levels_allowed() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur / 4 >= max_held_levels)
        return max_held_levels;
    return static_cast<long>(limit.rlim_cur / 4);
}

// Makes the open directory `fd` the working directory once it has been checked to be
// the directory `expected` (the --chdir walk, above the held levels).
void change_dir_checked(int fd, const Identity &expected, const char *what) {
    struct stat status;
    if (fstat(fd, &status) != 0)
        error(1, errno, "fstat %s", what);
    if (status.st_dev != expected.dev || status.st_ino != expected.ino)
        error(1, 0, "%s was replaced during the walk", what);
    if (fchdir(fd) != 0)
        error(1, errno, "fchdir %s", what);
}

void walk_directory(int dir_fd, long level, const Identity &self);

// Walks the subdirectory `name` of the directory `parent_fd` at `parent_level` (under
// --chdir the working directory, whose identity is `parent`; its descriptor is -1
// when that level does not keep it).
void walk_subdirectory(int parent_fd, long parent_level, const Identity &parent, const char *name) {
    if (!floor_options.change_dir) {
        int fd = openat(parent_fd, name, directory_flags);
        if (fd < 0)
            error(1, errno, "open %s", path);
        walk_directory(fd, parent_level + 1, parent);
        return;
    }
    // The system calls dirquest's walker makes: one open serves examining, reading and
    // entering the directory; its status comes from that descriptor.
    int fd = open(name, directory_flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        error(1, errno, "open %s", path);
    struct stat status;
    if (fstat(fd, &status) != 0)
        error(1, errno, "fstat %s", path);
    if (!S_ISDIR(status.st_mode))
        error(1, 0, "%s is no longer a directory", path);
    Identity self{status.st_dev, status.st_ino};
    if (fchdir(fd) != 0)
        error(1, errno, "fchdir %s", path);
    const long level = parent_level + 1;
    walk_directory(fd, level, self); // closes `fd` at once when the level does not keep it
    if (level < held_levels)
        close(fd);
    if (parent_level < held_levels) {
        // The parent's descriptor is the directory that was checked on the way in.
        if (fchdir(parent_fd) != 0)
            error(1, errno, "fchdir back up from %s", path);
        return;
    }
    int up = open("..", directory_flags | O_NONBLOCK | O_NOCTTY);
    if (up < 0)
        error(1, errno, "open %s/..", path);
    change_dir_checked(up, parent, "..");
    close(up);
}

// Lists the open directory `dir_fd` at `level` whose path is in `path` (up to
// `path_length`), then descends into its subdirectories. Without --chdir it closes
// `dir_fd` at the end; under --chdir it closes it once read when the level does not
// keep it, and otherwise leaves it to the caller. Subdirectory names are kept,
// NUL-separated, in a buffer of their own so that the one getdents buffer serves every
// level.
void walk_directory(int dir_fd, long level, const Identity &self) {
    char *subdirs = nullptr;
    size_t subdirs_used = 0, subdirs_capacity = 0;
    size_t base_length = path_length;
    bool had_entries = false;
    for (;;) {
        long n = syscall(SYS_getdents64, dir_fd, dents_buffer, dents_size);
        if (n < 0)
            error(1, errno, "getdents64 %.*s", static_cast<int>(base_length), path);
        if (n == 0)
            break;
        for (long offset = 0; offset < n;) {
            auto *d = reinterpret_cast<linux_dirent64 *>(dents_buffer + offset);
            offset += d->d_reclen;
            const char *name = d->d_name;
            if (is_dot_or_dotdot(name))
                continue;
            had_entries = true;
            size_t name_length = strlen(name);
            ensure_path_room(base_length + name_length + 2);
            path[base_length] = '/';
            memcpy(path + base_length + 1, name, name_length + 1);
            path_length = base_length + 1 + name_length;
            unsigned char type = d->d_type;
            struct stat status;
            if (floor_options.read_status || type == DT_UNKNOWN) {
                if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    error(1, errno, "fstatat %s", path);
                type = type_from_mode(status.st_mode);
            }
            select_entry(name, type, floor_options.read_status ? &status : nullptr);
            if (type == DT_DIR) {
                if (subdirs_used + name_length + 1 > subdirs_capacity) {
                    subdirs_capacity = 2 * (subdirs_capacity + name_length + 1) + 256;
                    subdirs = static_cast<char *>(realloc(subdirs, subdirs_capacity));
                    if (subdirs == nullptr)
                        error(1, 0, "memory exhausted");
                }
                memcpy(subdirs + subdirs_used, name, name_length + 1);
                subdirs_used += name_length + 1;
            }
        }
    }
    if (floor_options.empty && !had_entries) {
        put_bytes(path, base_length);
        put_bytes("\n", 1);
    }
    if (floor_options.change_dir && level >= held_levels) {
        close(dir_fd);
        dir_fd = -1;
    }
    for (size_t at = 0; at < subdirs_used;) {
        const char *name = subdirs + at;
        size_t name_length = strlen(name);
        at += name_length + 1;
        ensure_path_room(base_length + name_length + 2);
        path[base_length] = '/';
        memcpy(path + base_length + 1, name, name_length + 1);
        path_length = base_length + 1 + name_length;
        walk_subdirectory(dir_fd, level, self, name);
    }
    if (!floor_options.change_dir)
        close(dir_fd);
    path_length = base_length;
    free(subdirs);
}

// ---- removing -----------------------------------------------------------------------

// The entries of one directory being removed: a DT_ code and the name, NUL-terminated,
// one after the other.
struct Names {
    char *text = nullptr;
    size_t used = 0, capacity = 0;
};

void add_name(Names *names, unsigned char type, const char *name, size_t length) {
    if (names->used + length + 2 > names->capacity) {
        names->capacity = 2 * (names->capacity + length + 2) + 4096;
        names->text = static_cast<char *>(realloc(names->text, names->capacity));
        if (names->text == nullptr)
            error(1, 0, "memory exhausted");
    }
    names->text[names->used] = static_cast<char>(type);
    memcpy(names->text + names->used + 1, name, length + 1);
    names->used += length + 2;
}

// Removes everything in the open directory `dir_fd` and closes it.
void remove_contents(int dir_fd) {
    Names names;
    for (;;) {
        long n = syscall(SYS_getdents64, dir_fd, dents_buffer, dents_size);
        if (n < 0)
            error(1, errno, "getdents64");
        if (n == 0)
            break;
        for (long offset = 0; offset < n;) {
            auto *d = reinterpret_cast<linux_dirent64 *>(dents_buffer + offset);
            offset += d->d_reclen;
            if (!is_dot_or_dotdot(d->d_name))
                add_name(&names, d->d_type, d->d_name, strlen(d->d_name));
        }
    }
    for (size_t at = 0; at < names.used;) {
        unsigned char type = static_cast<unsigned char>(names.text[at]);
        const char *name = names.text + at + 1;
        at += strlen(name) + 2;
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                error(1, errno, "fstatat %s", name);
            type = type_from_mode(status.st_mode);
        }
        if (type == DT_DIR) {
            int fd = openat(dir_fd, name, directory_flags);
            if (fd < 0)
                error(1, errno, "open %s", name);
            remove_contents(fd);
        }
        if (unlinkat(dir_fd, name, type == DT_DIR ? AT_REMOVEDIR : 0) != 0)
            error(1, errno, "cannot remove %s", name);
    }
    free(names.text);
    close(dir_fd);
}

void remove_start(const char *start) {
    struct stat status;
    if (lstat(start, &status) != 0)
        error(1, errno, "%s", start);
    if (S_ISDIR(status.st_mode)) {
        int fd = open(start, directory_flags);
        if (fd < 0)
            error(1, errno, "%s", start);
        remove_contents(fd);
    }
    if (unlinkat(AT_FDCWD, start, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0)
        error(1, errno, "cannot remove %s", start);
}

void walk_start(const char *start) {
    size_t length = strlen(start);
    ensure_path_room(length + 1);
    memcpy(path, start, length + 1);
    path_length = length;
    struct stat status;
    if (lstat(start, &status) != 0)
        error(1, errno, "%s", start);
    const char *slash = strrchr(start, '/');
    const char *name = slash != nullptr && slash[1] != '\0' ? slash + 1 : start;
    unsigned char type = type_from_mode(status.st_mode);
    select_entry(name, type, floor_options.read_status ? &status : nullptr);
    if (type != DT_DIR)
        return;
    Identity self{status.st_dev, status.st_ino};
    if (!floor_options.change_dir) {
        // A deep chain holds one descriptor per level.
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        int fd = open(start, directory_flags);
        if (fd < 0)
            error(1, errno, "%s", start);
        walk_directory(fd, 0, self);
        return;
    }
    held_levels = held_levels_allowed();
    int fd = open(start, directory_flags);
    if (fd < 0)
        error(1, errno, "%s", start);
    int start_dir = open(".", directory_flags);
    if (start_dir < 0)
        error(1, errno, "open .");
    change_dir_checked(fd, self, start);
    walk_directory(fd, 0, self);
    if (held_levels > 0)
        close(fd);
    if (fchdir(start_dir) != 0)
        error(1, errno, "fchdir back to the starting directory");
    close(start_dir);
}

[[noreturn]] void usage() {
    error(2, 0,
          "usage: dq_floor [--stat] [--chdir] [--name PAT] [--type-f] [--type C] [--size-k-gt N]"
          " [--uid N] [--perm-all M] [--empty] [--with-size] [--mtime-within N] [--newer REF]"
          " [--exec CMD] [--delete] START");
    abort();
}

} // namespace

int main(int argc, char **argv) {
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
        const char *option = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(option, "--stat") == 0) {
            floor_options.read_status = true;
        } else if (strcmp(option, "--chdir") == 0) {
            floor_options.change_dir = true;
        } else if (strcmp(option, "--delete") == 0) {
            floor_options.remove = true;
        } else if (strcmp(option, "--type-f") == 0) {
            floor_options.only_type = DT_REG;
        } else if (strcmp(option, "--type") == 0 && has_value) {
            const char *letter = argv[++i];
            floor_options.only_type = strcmp(letter, "f") == 0   ? DT_REG
                                      : strcmp(letter, "d") == 0 ? DT_DIR
                                      : strcmp(letter, "l") == 0 ? DT_LNK
                                                                 : DT_UNKNOWN;
            if (floor_options.only_type == DT_UNKNOWN)
                usage();
        } else if (strcmp(option, "--uid") == 0 && has_value) {
            floor_options.uid = atoll(argv[++i]);
        } else if (strcmp(option, "--perm-all") == 0 && has_value) {
            floor_options.perm_all = strtol(argv[++i], nullptr, 8);
        } else if (strcmp(option, "--empty") == 0) {
            floor_options.empty = true;
        } else if (strcmp(option, "--with-size") == 0) {
            floor_options.with_size = true;
        } else if (strcmp(option, "--name") == 0 && has_value) {
            floor_options.name_pattern = argv[++i];
        } else if (strcmp(option, "--size-k-gt") == 0 && has_value) {
            floor_options.min_kilobytes = atol(argv[++i]);
        } else if (strcmp(option, "--mtime-within") == 0 && has_value) {
            floor_options.mtime_test = true;
            clock_gettime(CLOCK_REALTIME, &floor_options.mtime_after);
            floor_options.mtime_after.tv_sec -= atol(argv[++i]);
        } else if (strcmp(option, "--newer") == 0 && has_value) {
            struct stat ref;
            if (stat(argv[++i], &ref) != 0)
                error(2, errno, "%s", argv[i]);
            floor_options.mtime_test = true;
            floor_options.mtime_after = ref.st_mtim;
        } else if (strcmp(option, "--exec") == 0 && has_value) {
            floor_options.command = argv[++i];
        } else {
            usage();
        }
    }
    if (i + 1 != argc)
        usage();
    if ((floor_options.min_kilobytes >= 0 || floor_options.with_size || floor_options.mtime_test ||
         floor_options.uid >= 0 || floor_options.perm_all >= 0 || floor_options.empty) &&
        !floor_options.read_status)
        error(2, 0,
              "--size-k-gt, --with-size, --mtime-within, --newer, --uid, --perm-all and --empty "
              "need --stat");
    if (floor_options.remove) {
        remove_start(argv[i]);
        return 0;
    }
    if (floor_options.command != nullptr)
        add_batch_argument(floor_options.command, strlen(floor_options.command));
    walk_start(argv[i]);
    if (floor_options.command != nullptr)
        run_batch();
    flush_output();
    return failed_commands ? 1 : 0;
}
