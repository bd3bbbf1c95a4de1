// dq_gentree: makes the synthetic inputs of the benchmarks, the same bytes for the same
// parameters on every machine (the random numbers come from our own generator, not from
// the library's distributions, whose results differ between implementations).
//
//   dq_gentree tree DIR FANOUT DEPTH FILES SEED   balanced tree below the new directory DIR
//   dq_gentree wide DIR ENTRIES                   one directory of ENTRIES empty files
//   dq_gentree wide-linked DIR ENTRIES            the same names, hard links to a few
//                                                 empty files (one per 60,000 names)
//   dq_gentree chain DIR LENGTH                   LENGTH directories, each inside the last
//   dq_gentree paths FILE COUNT SEED              COUNT distinct path names, sorted bytewise
//
// DIR must not exist yet; FILE is overwritten.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Random {
    uint64_t state;
};

// splitmix64: small, fast and fully specified.
uint64_t next_random(Random &r) {
    uint64_t z = (r.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number in [0, bound).
uint64_t random_below(Random &r, uint64_t bound) {
    return next_random(r) % bound;
}

long parse_count(const char *text, const char *what) {
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text || value < 0)
        error(2, 0, "bad %s: %s", what, text);
    return value;
}

int make_directory_at(int parent_fd, const char *name) {
    if (mkdirat(parent_fd, name, 0755) != 0)
        error(1, errno, "mkdir %s", name);
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        error(1, errno, "open %s", name);
    return fd;
}

char file_bytes[8192];

void make_file_at(int dir_fd, const char *name, size_t size) {
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        error(1, errno, "create %s", name);
    if (size > 0 && write(fd, file_bytes, size) != static_cast<ssize_t>(size))
        error(1, errno, "write %s", name);
    if (close(fd) != 0)
        error(1, errno, "close %s", name);
}

void make_link_at(int dir_fd, const char *target, const char *name) {
    if (symlinkat(target, dir_fd, name) != 0)
        error(1, errno, "symlink %s", name);
}

// File extensions with their weights out of 100: a fifth of the files are C sources.
struct Extension {
    const char *suffix;
    int weight;
};
const Extension extensions[] = {{".c", 20}, {".h", 15},  {".txt", 15}, {".o", 10},
                                {".md", 5}, {".py", 10}, {".json", 5}, {"", 20}};

const char *pick_extension(Random &r) {
    int roll = static_cast<int>(random_below(r, 100));
    for (const Extension &e : extensions) {
        if (roll < e.weight)
            return e.suffix;
        roll -= e.weight;
    }
    return "";
}

// Two files in five are empty; the others hold 1 to 4096 bytes, so about half of those
// are larger than one kilobyte.
size_t pick_size(Random &r) {
    if (random_below(r, 5) < 2)
        return 0;
    return 1 + random_below(r, sizeof file_bytes / 2);
}

struct TreeShape {
    long fanout;
    long depth;
    long files;
};

// Fills the open directory `dir_fd` at `level` (0 for the top) and everything below it.
// Roughly one directory in thirty also gets a symbolic link: to a sibling file, to a
// missing file, or to the parent directory (a loop for anyone who follows links).
void fill_tree(int dir_fd, long level, const TreeShape &shape, Random &r) {
    char name[64];
    for (long i = 0; i < shape.files; i++) {
        snprintf(name, sizeof name, "f%03ld%s", i, pick_extension(r));
        make_file_at(dir_fd, name, pick_size(r));
    }
    if (random_below(r, 30) == 0) {
        static const char *const targets[] = {"f000.c", "no-such-file", ".."};
        make_link_at(dir_fd, targets[random_below(r, 3)], "link");
    }
    if (level == shape.depth)
        return;
    for (long i = 0; i < shape.fanout; i++) {
        snprintf(name, sizeof name, "d%02ld", i);
        int child_fd = make_directory_at(dir_fd, name);
        fill_tree(child_fd, level + 1, shape, r);
        close(child_fd);
    }
}

int make_top(const char *dir) {
    return make_directory_at(AT_FDCWD, dir);
}

void make_tree(const char *dir, const TreeShape &shape, uint64_t seed) {
    memset(file_bytes, 'x', sizeof file_bytes);
    Random r{seed};
    int top_fd = make_top(dir);
    fill_tree(top_fd, 0, shape, r);
    close(top_fd);
}

// One directory of `entries` empty files named entry0000000.c, entry0000001, ...; with
// `linked`, each file after the first of every LINKS_PER_FILE is a hard link to that
// first one: the same names and types for a walk that reads no status, in a few inodes.
void make_wide(const char *dir, long entries, bool linked) {
    enum : long { LINKS_PER_FILE = 60000 }; // below ext4's limit of 65,000 links
    int top_fd = make_top(dir);
    char name[64], first[64] = "";
    for (long i = 0; i < entries; i++) {
        snprintf(name, sizeof name, "entry%07ld%s", i, i % 5 == 0 ? ".c" : "");
        if (!linked || i % LINKS_PER_FILE == 0) {
            make_file_at(top_fd, name, 0);
            memcpy(first, name, sizeof name);
        } else if (linkat(top_fd, first, top_fd, name, 0) != 0) {
            error(1, errno, "link %s", name);
        }
    }
    close(top_fd);
}

void make_chain(const char *dir, long length) {
    int fd = make_top(dir);
    for (long i = 0; i < length; i++) {
        int child_fd = make_directory_at(fd, "d");
        close(fd);
        fd = child_fd;
    }
    make_file_at(fd, "bottom.c", 0);
    close(fd);
}

// Path names shaped like a real system's: a few top directories, then components drawn
// with a strong bias towards the first words of a vocabulary, so that neighbours in the
// sorted list share long prefixes as they do in a real file list.
const char *const words[] = {
    "usr",         "share",    "lib",     "include", "src",      "doc",       "local",   "bin",
    "man",         "locale",   "python3", "site",    "icons",    "hicolor",   "linux",   "kernel",
    "drivers",     "net",      "fs",      "arch",    "x86",      "common",    "test",    "data",
    "config",      "modules",  "core",    "util",    "io",       "http",      "crypto",  "sound",
    "video",       "media",    "gpu",     "block",   "firmware", "tools",     "scripts", "examples",
    "LC_MESSAGES", "de",       "fr",      "ja",      "zh_CN",    "pt_BR",     "es",      "it",
    "apps",        "devices",  "status",  "actions", "places",   "mimetypes", "16x16",   "32x32",
    "48x48",       "scalable", "cache",   "var",     "opt",      "home",      "etc",     "system"};
const int word_count = sizeof words / sizeof words[0];

int biased_word(Random &r) {
    // The smaller of three draws: word i is about (word_count - i)^2 times as likely as the last.
    uint64_t a = random_below(r, word_count), b = random_below(r, word_count),
             c = random_below(r, word_count);
    return static_cast<int>(std::min(a, std::min(b, c)));
}

std::string random_path(Random &r) {
    std::string path = "/";
    path += words[random_below(r, 8)];
    int depth = 1 + static_cast<int>(random_below(r, 7));
    for (int i = 0; i < depth; i++) {
        path += '/';
        path += words[biased_word(r)];
    }
    char leaf[48];
    snprintf(leaf, sizeof leaf, "/file%05" PRIu64 "%s", random_below(r, 100000), pick_extension(r));
    path += leaf;
    return path;
}

void make_paths(const char *file, long count, uint64_t seed) {
    Random r{seed};
    std::vector<std::string> paths;
    paths.reserve(count);
    while (static_cast<long>(paths.size()) < count) {
        while (static_cast<long>(paths.size()) < count)
            paths.push_back(random_path(r));
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    }
    FILE *out = fopen(file, "w");
    if (out == nullptr)
        error(1, errno, "%s", file);
    for (const std::string &p : paths) {
        fputs(p.c_str(), out);
        putc('\n', out);
    }
    if (fclose(out) != 0)
        error(1, errno, "%s", file);
}

[[noreturn]] void usage() {
    error(2, 0,
          "usage: dq_gentree tree DIR FANOUT DEPTH FILES SEED | wide DIR ENTRIES"
          " | wide-linked DIR ENTRIES"
          " | chain DIR LENGTH | paths FILE COUNT SEED");
    abort();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4)
        usage();
    const char *what = argv[1];
    const char *target = argv[2];
    if (strcmp(what, "tree") == 0 && argc == 7) {
        TreeShape shape{parse_count(argv[3], "fanout"), parse_count(argv[4], "depth"),
                        parse_count(argv[5], "file count")};
        make_tree(target, shape, parse_count(argv[6], "seed"));
    } else if (strcmp(what, "wide") == 0 && argc == 4) {
        make_wide(target, parse_count(argv[3], "entry count"), false);
    } else if (strcmp(what, "wide-linked") == 0 && argc == 4) {
        make_wide(target, parse_count(argv[3], "entry count"), true);
    } else if (strcmp(what, "chain") == 0 && argc == 4) {
        make_chain(target, parse_count(argv[3], "length"));
    } else if (strcmp(what, "paths") == 0 && argc == 5) {
        make_paths(target, parse_count(argv[3], "count"), parse_count(argv[4], "seed"));
    } else {
        usage();
    }
    return 0;
}
