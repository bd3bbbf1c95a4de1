#include "walk/fts.h"
#include "walk/fts_private.h"

#include <gtest/gtest.h>

#include "remove_tree.h"
#include "requirements.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *info_name(int info) {
    static const char *const names[] = {"?",       "FTS_D",    "FTS_DC",  "FTS_DEFAULT", "FTS_DNR",
                                        "FTS_DOT", "FTS_DP",   "FTS_ERR", "FTS_F",       "FTS_INIT",
                                        "FTS_NS",  "FTS_NSOK", "FTS_SL",  "FTS_SLNONE",  "FTS_W"};
    return info >= 1 && info <= 14 ? names[info] : "?";
}

// ---- fixture trees ----

// A temporary tree the unprivileged user can reach; paths are relative to its root.
class Tree {
  public:
    Tree() {
        char tmpl[] = "/tmp/dq-walk-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            abort();
        root_ = tmpl;
        chmod(root_.c_str(), 0755);
    }
    ~Tree() { remove_tree(AT_FDCWD, root_.c_str()); }
    const std::string &root() const { return root_; }
    std::string at(const std::string &rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
    void dir(const std::string &rel, mode_t mode = 0755) const {
        EXPECT_EQ(0, mkdir(at(rel).c_str(), mode)) << rel;
        chmod(at(rel).c_str(), mode);
    }
    void file(const std::string &rel) const {
        int fd = open(at(rel).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        EXPECT_GE(fd, 0) << rel;
        close(fd);
    }
    void link(const std::string &rel, const std::string &target) const {
        EXPECT_EQ(0, symlink(target.c_str(), at(rel).c_str())) << rel;
    }

  private:
    std::string root_;
};

// ---- walking ----

struct Seen {
    int info;
    std::string path;
    std::string name;
    long level;
    int err;
};

std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "?";
}

// The directory that the access name of `p` is relative to.
std::string walk_dir(const FTS *sp, const FTSENT *p) {
    if (p->fts_level == 0 || sp->fts_cwd_fd == AT_FDCWD)
        return cwd();
    char buf[PATH_MAX];
    const std::string fd_path = "/proc/self/fd/" + std::to_string(sp->fts_cwd_fd);
    const ssize_t n = readlink(fd_path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : "?";
}

// The access name must reach, from the walk's directory descriptor, the very file
// its full path names.
void check_access_name(const FTS *sp, const FTSENT *p) {
    if (p->fts_path[0] != '/' || p->fts_pathlen >= PATH_MAX)
        return;
    struct stat by_path, by_access;
    if (lstat(p->fts_path, &by_path) != 0)
        return;
    if (sp->fts_options & FTS_NOCHDIR) {
        EXPECT_STREQ(p->fts_path, p->fts_accpath);
        return;
    }
    const int dir_fd = p->fts_level == 0 ? AT_FDCWD : sp->fts_cwd_fd;
    ASSERT_EQ(0, fstatat(dir_fd, p->fts_accpath, &by_access, AT_SYMLINK_NOFOLLOW)) << p->fts_path;
    EXPECT_TRUE(by_path.st_ino == by_access.st_ino && by_path.st_dev == by_access.st_dev)
        << p->fts_path << " is not reached by " << p->fts_accpath;
}

struct Walk {
    std::vector<Seen> seen;
    int end_errno = -1;
    std::string stop_path;
};

using OnEntry = std::function<void(FTS *, FTSENT *)>;

using Prepare = std::function<void(FTS *)>;

// Lowers the number of levels that keep their descriptor (when `levels` >= 0).
Prepare hold(ptrdiff_t levels) {
    return [levels](FTS *sp) {
        if (levels >= 0)
            walk_handle(sp)->fts_held_levels = std::min(walk_handle(sp)->fts_held_levels, levels);
    };
}

// `prepare` adjusts the handle before the first fts_read.
Walk walk(const std::string &start, int flags, const OnEntry &on_entry = {},
          const Prepare &prepare = {}) {
    Walk w;
    const std::string before = cwd();
    char *argv[] = {const_cast<char *>(start.c_str()), nullptr};
    FTS *sp = fts_open(argv, flags, nullptr);
    if (sp == nullptr) {
        ADD_FAILURE() << "fts_open: " << strerror(errno);
        return w;
    }
    if (prepare)
        prepare(sp);
    while (FTSENT *p = fts_read(sp)) {
        EXPECT_EQ(strlen(p->fts_path), p->fts_pathlen) << p->fts_path;
        EXPECT_EQ(strlen(p->fts_name), p->fts_namelen) << p->fts_path;
        check_access_name(sp, p);
        w.seen.push_back({p->fts_info, p->fts_path, p->fts_name, long(p->fts_level), p->fts_errno});
        if (on_entry)
            on_entry(sp, p);
    }
    w.end_errno = errno;
    w.stop_path = fts_stop_path(sp);
    EXPECT_EQ(0, fts_close(sp));
    EXPECT_EQ(before, cwd()) << "fts_close returns to the starting directory";
    return w;
}

// "INFO relative-path" lines, paths relative to `root`, in walk order.
std::string describe(const std::vector<Seen> &seen, const std::string &root) {
    std::string out;
    for (const auto &s : seen) {
        std::string rel =
            s.path.compare(0, root.size(), root) == 0 ? s.path.substr(root.size()) : s.path;
        out += std::string(info_name(s.info)) + " ." + rel;
        if (s.err != 0)
            out += std::string(" ") + strerrorname_np(s.err);
        out += "\n";
    }
    return out;
}

std::string parent_of(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

// Directories enclose their contents: each entry lies in the directory most recently
// opened and not yet closed, and a directory closes only after all of it.
void expect_well_nested(const std::vector<Seen> &seen) {
    std::vector<std::string> open;
    for (const auto &s : seen) {
        if (!open.empty() || s.level != 0) {
            ASSERT_FALSE(open.empty()) << s.path << " outside every directory";
            if (s.info == FTS_DP || s.info == FTS_DNR || s.info == FTS_ERR) {
                if (open.back() == s.path) {
                    open.pop_back();
                    continue;
                }
            }
            ASSERT_EQ(open.back(), parent_of(s.path)) << s.path;
        }
        if (s.info == FTS_D)
            open.push_back(s.path);
    }
    EXPECT_TRUE(open.empty());
}

// The info of each path's first appearance (pre-order for directories).
std::map<std::string, std::string> first_info(const Walk &w, const std::string &root) {
    std::map<std::string, std::string> m;
    for (const auto &s : w.seen) {
        std::string rel = ".";
        rel += s.path.substr(root.size());
        m.emplace(rel, info_name(s.info));
    }
    return m;
}

// ---- order and info codes ----

TEST(FtsWalk, InfoCodesAndNestingUnderEachMode) {
    Tree t;
    t.dir("a");
    t.dir("a/b");
    t.file("a/b/f1");
    t.file("a/f2");
    t.dir("c");
    t.file("f3");
    t.link("l", "a");
    t.link("dangling", "nowhere");
    t.link("enotdir", "f3/x"); // leads nowhere too: through a file
    t.link("fl", "f3");
    using M = std::map<std::string, std::string>;
    const M common = {{".", "FTS_D"}, {"./a", "FTS_D"}, {"./a/b", "FTS_D"}, {"./c", "FTS_D"}};
    struct Case {
        int flags;
        M expected; // besides `common`
    } cases[] = {
        {FTS_PHYSICAL | FTS_NOSTAT,
         {{"./a/b/f1", "FTS_NSOK"},
          {"./a/f2", "FTS_NSOK"},
          {"./f3", "FTS_NSOK"},
          {"./l", "FTS_NSOK"},
          {"./dangling", "FTS_NSOK"},
          {"./enotdir", "FTS_NSOK"},
          {"./fl", "FTS_NSOK"}}},
        {FTS_PHYSICAL,
         {{"./a/b/f1", "FTS_F"},
          {"./a/f2", "FTS_F"},
          {"./f3", "FTS_F"},
          {"./l", "FTS_SL"},
          {"./dangling", "FTS_SL"},
          {"./enotdir", "FTS_SL"},
          {"./fl", "FTS_SL"}}},
        {FTS_PHYSICAL | FTS_NOCHDIR,
         {{"./a/b/f1", "FTS_F"},
          {"./a/f2", "FTS_F"},
          {"./f3", "FTS_F"},
          {"./l", "FTS_SL"},
          {"./dangling", "FTS_SL"},
          {"./enotdir", "FTS_SL"},
          {"./fl", "FTS_SL"}}},
        {FTS_LOGICAL | FTS_NOSTAT,
         {{"./a/b/f1", "FTS_F"},
          {"./a/f2", "FTS_F"},
          {"./f3", "FTS_F"},
          {"./l", "FTS_D"},
          {"./l/b", "FTS_D"},
          {"./l/b/f1", "FTS_F"},
          {"./l/f2", "FTS_F"},
          {"./dangling", "FTS_SLNONE"},
          {"./enotdir", "FTS_SLNONE"},
          {"./fl", "FTS_F"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        Walk w = walk(t.root(), c.flags);
        EXPECT_EQ(0, w.end_errno);
        expect_well_nested(w.seen);
        M expected = common;
        expected.insert(c.expected.begin(), c.expected.end());
        EXPECT_EQ(expected, first_info(w, t.root()));
        for (const auto &s : w.seen) {
            EXPECT_EQ(s.path == t.root()
                          ? 0
                          : long(std::count(s.path.begin() + t.root().size(), s.path.end(), '/')),
                      s.level)
                << s.path;
            if (s.level > 0) {
                EXPECT_EQ(s.path.substr(s.path.rfind('/') + 1), s.name);
            }
        }
    }
}

TEST(FtsWalk, EmptyDirectoryAndSkip) {
    Tree t;
    t.dir("empty");
    t.dir("skipped");
    t.file("skipped/unseen");
    std::string cwd_at_empty_dp;
    Walk w = walk(t.at("empty"), FTS_PHYSICAL | FTS_NOSTAT, [&](FTS *, FTSENT *p) {
        if (p->fts_info == FTS_DP)
            cwd_at_empty_dp = cwd();
    });
    EXPECT_EQ("FTS_D .\nFTS_DP .\n", describe(w.seen, t.at("empty")));
    EXPECT_EQ(cwd(), cwd_at_empty_dp);

    w = walk(t.root(), FTS_PHYSICAL | FTS_NOSTAT, [&](FTS *sp, FTSENT *p) {
        if (p->fts_info == FTS_D && p->fts_name == std::string("skipped")) {
            EXPECT_EQ(0, fts_set(sp, p, FTS_SKIP));
        }
    });
    std::string d = describe(w.seen, t.root());
    EXPECT_NE(std::string::npos, d.find("FTS_D ./skipped\nFTS_DP ./skipped\n")) << d;
    EXPECT_EQ(std::string::npos, d.find("unseen")) << d;

    w = walk(t.root(), FTS_PHYSICAL, [&](FTS *sp, FTSENT *p) { fts_set(sp, p, FTS_SKIP); });
    EXPECT_EQ("FTS_D .\nFTS_DP .\n", describe(w.seen, t.root()));
}

TEST(FtsWalk, StartPointNames) {
    Tree t;
    t.dir("d");
    t.file("d/x");
    t.file("plain");
    struct Case {
        std::string start;
        std::vector<std::string> expected; // "info path name" of each entry
        int end_errno;
    } cases[] = {
        {t.at("plain"), {"FTS_F " + t.at("plain") + " plain"}, 0},
        {t.at("d"),
         {"FTS_D " + t.at("d") + " d", "FTS_NSOK " + t.at("d/x") + " x",
          "FTS_DP " + t.at("d") + " d"},
         0},
        {t.at("d") + "/",
         {"FTS_D " + t.at("d") + "/ ", "FTS_NSOK " + t.at("d/x") + " x",
          "FTS_DP " + t.at("d") + "/ "},
         0},
        {t.at("d") + "//",
         {"FTS_D " + t.at("d") + "// ", "FTS_NSOK " + t.at("d") + "//x x",
          "FTS_DP " + t.at("d") + "// "},
         0},
        {t.at("missing"), {"FTS_NS " + t.at("missing") + " missing"}, 0},
        {"/", {"FTS_D / /", "FTS_DP / /"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        Walk w = walk(c.start, FTS_PHYSICAL | FTS_NOSTAT, [](FTS *sp, FTSENT *p) {
            if (p->fts_path == std::string("/"))
                fts_set(sp, p, FTS_SKIP);
        });
        std::vector<std::string> got;
        for (const auto &s : w.seen)
            got.push_back(std::string(info_name(s.info)) + " " + s.path + " " + s.name);
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(c.end_errno, w.end_errno);
    }
}

TEST(FtsWalk, StartPointFollowedOnlyWithComfollow) {
    Tree t;
    t.dir("d");
    t.file("d/x");
    t.link("ld", "d");
    Walk w = walk(t.at("ld"), FTS_PHYSICAL | FTS_NOSTAT);
    EXPECT_EQ("FTS_SL ./ld\n", describe(w.seen, t.root()));
    w = walk(t.at("ld"), FTS_PHYSICAL | FTS_NOSTAT | FTS_COMFOLLOW);
    EXPECT_EQ("FTS_D ./ld\nFTS_NSOK ./ld/x\nFTS_DP ./ld\n", describe(w.seen, t.root()));
}

// FTS_AGAIN: the entry comes back at once with its status read anew, whether or not
// it had one.
TEST(FtsWalk, AgainReadsTheStatusOnceMore) {
    Tree t;
    t.dir("d");
    t.file("d/f");
    t.link("d/l", "f");
    struct stat file_status;
    ASSERT_EQ(0, lstat(t.at("d/f").c_str(), &file_status));
    std::map<std::string, int> times_seen;
    std::vector<std::string> again;
    Walk w = walk(t.root(), FTS_PHYSICAL | FTS_NOSTAT, [&](FTS *sp, FTSENT *p) {
        const std::string rel = "." + std::string(p->fts_path).substr(t.root().size());
        if (times_seen[rel + info_name(p->fts_info)]++ == 0 && p->fts_info != FTS_DP &&
            p->fts_level > 0) {
            EXPECT_EQ(0, fts_set(sp, p, FTS_AGAIN));
        } else if (p->fts_level > 0 && p->fts_info != FTS_DP) {
            again.push_back(rel + " " + info_name(p->fts_info));
            if (p->fts_info == FTS_F) {
                EXPECT_EQ(file_status.st_ino, p->fts_statp->st_ino);
            }
        }
    });
    EXPECT_EQ(0, w.end_errno);

    std::sort(again.begin(), again.end());
    const std::vector<std::string> expected = {"./d FTS_D", "./d/f FTS_F", "./d/l FTS_SL"};
    EXPECT_EQ(expected, again);
}

// Lines of `text` in sorted order, for entries whose order among their siblings is
// the file system's.
std::string sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start + 1));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines)
        out += l;
    return out;
}

// FTS_SEEDOT: "." and ".." come back as FTS_DOT among the directory's entries and are
// never read or taken for cycles; without it they are skipped.
TEST(FtsWalk, DotsAreReturnedOnlyWithSeedot) {
    Tree t;
    t.dir("d");
    t.file("d/f");
    const std::string d = t.at("d");
    for (int flags : {int(FTS_PHYSICAL), int(FTS_PHYSICAL | FTS_NOSTAT), int(FTS_LOGICAL)}) {
        SCOPED_TRACE(flags);
        const std::string file = flags & FTS_NOSTAT ? "FTS_NSOK ./d/f\n" : "FTS_F ./d/f\n";
        Walk w = walk(d, flags | FTS_SEEDOT);
        EXPECT_EQ(0, w.end_errno);
        ASSERT_EQ(5u, w.seen.size()) << describe(w.seen, t.root());
        EXPECT_EQ(
            sorted_lines("FTS_D ./d\nFTS_DOT ./d/.\nFTS_DOT ./d/..\n" + file + "FTS_DP ./d\n"),
            sorted_lines(describe(w.seen, t.root())));
        EXPECT_EQ("FTS_D ./d\n", describe({w.seen.front()}, t.root()));
        EXPECT_EQ("FTS_DP ./d\n", describe({w.seen.back()}, t.root()));
        EXPECT_EQ("FTS_D ./d\n" + file + "FTS_DP ./d\n", describe(walk(d, flags).seen, t.root()));
    }
}

// FTS_FOLLOW on a symbolic link returns it again with its target's status: a link to
// a directory is then walked through, a dangling one comes back as FTS_SLNONE.
TEST(FtsWalk, FollowInstructionWalksThroughALink) {
    Tree t;
    t.dir("top");
    t.dir("real");
    t.file("real/x");
    t.link("top/l", "../real");
    t.link("top/gone", "nowhere");
    // (Under FTS_NOSTAT a link comes back as FTS_NSOK, which the instruction leaves.)
    std::set<std::string> followed; // once each, so that a link not followed ends
    Walk w = walk(t.at("top"), FTS_PHYSICAL, [&](FTS *sp, FTSENT *p) {
        if (p->fts_info == FTS_SL && followed.insert(p->fts_path).second) {
            EXPECT_EQ(0, fts_set(sp, p, FTS_FOLLOW));
        }
    });
    EXPECT_EQ(0, w.end_errno);
    expect_well_nested(w.seen);
    EXPECT_EQ(sorted_lines("FTS_D ./top\nFTS_SL ./top/l\nFTS_D ./top/l\nFTS_F ./top/l/x\n"
                           "FTS_DP ./top/l\nFTS_SL ./top/gone\nFTS_SLNONE ./top/gone\n"
                           "FTS_DP ./top\n"),
              sorted_lines(describe(w.seen, t.root())));
}

// ---- options ----

TEST(FtsOpen, RefusesBadFlagsAndEmptyStartPoint) {
    Tree t;
    char *argv[] = {const_cast<char *>(t.root().c_str()), nullptr};
    const int refused[] = {0,
                           FTS_NOSTAT,
                           FTS_PHYSICAL | 0x800,
                           FTS_PHYSICAL | 0x1000,
                           FTS_PHYSICAL | FTS_NOCHDIR | FTS_CWDFD,
                           FTS_LOGICAL | FTS_NOCHDIR | FTS_CWDFD};
    for (int flags : refused) {
        errno = 0;
        EXPECT_EQ(nullptr, fts_open(argv, flags, nullptr)) << std::hex << flags;
        EXPECT_EQ(EINVAL, errno) << std::hex << flags;
    }
    const int accepted[] = {FTS_PHYSICAL, FTS_LOGICAL, FTS_LOGICAL | FTS_CWDFD,
                            FTS_PHYSICAL | FTS_LOGICAL, FTS_OPTIONMASK & ~FTS_CWDFD};
    for (int flags : accepted) {
        FTS *sp = fts_open(argv, flags, nullptr);
        EXPECT_NE(nullptr, sp) << std::hex << flags;
        if (sp == nullptr)
            continue;
        FTSENT *p = fts_read(sp);
        ASSERT_NE(nullptr, p);
        errno = 0;
        EXPECT_EQ(1, fts_set(sp, p, 5));
        EXPECT_EQ(EINVAL, errno);
        EXPECT_EQ(1, fts_set(sp, p, -1));
        EXPECT_EQ(0, fts_set(sp, p, FTS_SKIP));
        EXPECT_EQ(0, fts_close(sp));
    }
    char empty[] = "";
    char *argv_empty[] = {empty, nullptr};
    errno = 0;
    EXPECT_EQ(nullptr, fts_open(argv_empty, FTS_PHYSICAL, nullptr));
    EXPECT_EQ(ENOENT, errno);
}

bool has_entries(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    int n = 0;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n > 2;
}

TEST(FtsWalk, StaysOnTheFileSystemWithXdev) {
    // A mount point below a directory of another file system, not the root directory
    // (whose walk would be too large).
    FILE *mounts = fopen("/proc/self/mounts", "r");
    if (mounts == nullptr)
        GTEST_SKIP() << "no /proc/self/mounts";
    std::string mount_point;
    char line[4096];
    while (mount_point.empty() && fgets(line, sizeof line, mounts)) {
        char dev[1024], dir[1024];
        if (sscanf(line, "%1023s %1023s", dev, dir) != 2)
            continue;
        std::string m = dir, parent = parent_of(dir);
        struct stat sm, sp;
        if (parent.empty() || m.find("\\") != std::string::npos || stat(m.c_str(), &sm) != 0 ||
            stat(parent.c_str(), &sp) != 0 || sm.st_dev == sp.st_dev || !has_entries(m))
            continue;
        mount_point = m;
    }
    fclose(mounts);
    if (mount_point.empty())
        GTEST_SKIP() << "no mount point below a directory other than /";
    const std::string parent = parent_of(mount_point);
    // Only the mount point is read among the parent's subdirectories.
    auto only_mount_point = [&](FTS *sp, FTSENT *p) {
        if (p->fts_info == FTS_D && p->fts_level == 1 && p->fts_path != mount_point)
            fts_set(sp, p, FTS_SKIP);
    };
    const std::string rel = mount_point.substr(parent.size());
    Walk w = walk(parent, FTS_PHYSICAL | FTS_NOSTAT | FTS_XDEV, only_mount_point);
    std::string d = describe(w.seen, parent);
    EXPECT_NE(std::string::npos, d.find("FTS_D ." + rel + "\nFTS_DP ." + rel + "\n")) << d;
    EXPECT_EQ(std::string::npos, d.find(" ." + rel + "/")) << d;
    EXPECT_EQ(0, w.end_errno);
    w = walk(parent, FTS_PHYSICAL | FTS_NOSTAT, only_mount_point);
    d = describe(w.seen, parent);
    EXPECT_NE(std::string::npos, d.find(" ." + rel + "/")) << "read without FTS_XDEV: " << d;
}

// ---- symbolic links and cycles ----

TEST(FtsWalk, LinkToAncestorIsACycleOnlyWhenFollowed) {
    Tree t;
    t.dir("a");
    t.dir("a/b");
    t.link("a/b/up", "..");
    t.link("a/b/top", t.root());
    t.dir("x");
    t.file("x/f");
    t.link("l1", "x");
    t.link("l2", "x");
    std::map<std::string, std::string> cycles;
    Walk w = walk(t.root(), FTS_LOGICAL | FTS_NOSTAT, [&](FTS *, FTSENT *p) {
        if (p->fts_info == FTS_DC)
            cycles[p->fts_path] = std::string(p->fts_cycle->fts_path, p->fts_cycle->fts_pathlen);
    });
    EXPECT_EQ(0, w.end_errno);
    expect_well_nested(w.seen);
    const std::map<std::string, std::string> expected = {{t.at("a/b/up"), t.at("a")},
                                                         {t.at("a/b/top"), t.root()}};
    EXPECT_EQ(expected, cycles);
    auto info = first_info(w, t.root());
    EXPECT_EQ("FTS_F", info["./l1/f"]); // reached twice, but not nested: no cycle
    EXPECT_EQ("FTS_F", info["./l2/f"]);

    w = walk(t.root(), FTS_PHYSICAL | FTS_NOSTAT);
    info = first_info(w, t.root());
    EXPECT_EQ("FTS_NSOK", info["./a/b/up"]);
    EXPECT_EQ("FTS_NSOK", info["./a/b/top"]);
    EXPECT_EQ(0u, info.count("./l1/f"));
}

// ---- directories replaced during the walk ----

// tree/d/inner, and outside/secret that the walk must never reach.
void make_swappable_tree(Tree &t) {
    t.dir("outside");
    t.file("outside/secret");
    t.dir("tree");
    t.dir("tree/d");
    t.file("tree/d/inner");
}

// Moves tree/d aside and puts a link to outside in its place; true when done.
bool swap_directory_for_link(const Tree &t) {
    return rename(t.at("tree/d").c_str(), t.at("d.moved").c_str()) == 0 &&
           symlink(t.at("outside").c_str(), t.at("tree/d").c_str()) == 0;
}

void swap_directory_back(const Tree &t) {
    unlink(t.at("tree/d").c_str());
    rename(t.at("d.moved").c_str(), t.at("tree/d").c_str());
}

// A directory examined by name (a start point, or any directory under FTS_XDEV) is
// checked when it is entered.
TEST(FtsWalk, DirectoryReplacedBeforeItIsEnteredIsNotRead) {
    Tree t;
    make_swappable_tree(t);
    // With the status of every entry, any directory may have subdirectories, so the
    // refusal is reported; with FTS_NOSTAT a link count of 2 says it has none.
    const struct {
        int flags;
        const char *expected;
    } cases[] = {
        {FTS_PHYSICAL, "FTS_D ./tree/d\nFTS_ERR ./tree/d ENOENT\n"},
        {FTS_PHYSICAL | FTS_NOSTAT, "FTS_D ./tree/d\nFTS_DP ./tree/d\n"},
    };
    const struct {
        std::string start;
        int more_flags;
        long level;
        std::string before, after;
    } wheres[] = {
        {t.at("tree"), FTS_XDEV, 1, "FTS_D ./tree\n", "FTS_DP ./tree\n"},
        {t.at("tree/d"), 0, 0, "", ""},
    };
    for (const auto &where : wheres) {
        for (const auto &c : cases) {
            SCOPED_TRACE(where.start + ": " + c.expected);
            Walk w = walk(where.start, c.flags | where.more_flags, [&](FTS *, FTSENT *p) {
                if (p->fts_info == FTS_D && p->fts_level == where.level) {
                    ASSERT_TRUE(swap_directory_for_link(t));
                }
            });
            std::string d = describe(w.seen, t.root());
            EXPECT_EQ(where.before + c.expected + where.after, d);
            swap_directory_back(t);
        }
    }
}

// A directory examined through a descriptor opened on it is read through that
// descriptor: replacing its name afterwards changes nothing.
TEST(FtsWalk, DirectoryExaminedThroughItsDescriptorIsTheOneRead) {
    Tree t;
    make_swappable_tree(t);
    for (int flags : {int(FTS_PHYSICAL), int(FTS_PHYSICAL | FTS_NOSTAT)}) {
        SCOPED_TRACE(flags);
        std::string cwd_inside;
        Walk w = walk(t.at("tree"), flags, [&](FTS *sp, FTSENT *p) {
            if (p->fts_info == FTS_D && p->fts_level == 1) {
                ASSERT_TRUE(swap_directory_for_link(t));
            }
            if (p->fts_level == 2)
                cwd_inside = walk_dir(sp, p);
        });
        EXPECT_EQ(0, w.end_errno);
        const std::string file = flags & FTS_NOSTAT ? "FTS_NSOK" : "FTS_F";
        EXPECT_EQ("FTS_D ./tree\nFTS_D ./tree/d\n" + file +
                      " ./tree/d/inner\nFTS_DP ./tree/d\nFTS_DP ./tree\n",
                  describe(w.seen, t.root()));
        EXPECT_EQ(t.at("d.moved"), cwd_inside);
        swap_directory_back(t);
    }
}

// Without held descriptors the walk goes up through "..", which after the move is
// not the directory it came from.
TEST(FtsWalk, StopsWhenItCannotGoBackUpAndNamesTheDirectory) {
    Tree t;
    t.dir("a");
    t.dir("a/b");
    t.dir("a/b/c");
    t.dir("elsewhere");
    Walk w = walk(
        t.at("a"), FTS_PHYSICAL | FTS_NOSTAT,
        [&](FTS *, FTSENT *p) {
            if (p->fts_info == FTS_D && p->fts_level == 2) {
                ASSERT_EQ(0, rename(t.at("a/b").c_str(), t.at("elsewhere/b").c_str()));
            }
        },
        hold(0));
    EXPECT_EQ("FTS_D ./a\nFTS_D ./a/b\nFTS_D ./a/b/c\nFTS_DP ./a/b/c\n",
              describe(w.seen, t.root()));
    EXPECT_EQ(ENOENT, w.end_errno);
    EXPECT_EQ(t.at("a/b"), w.stop_path);
}

// ---- descriptors held for the way back up ----

std::set<std::string> open_fds() {
    std::set<std::string> fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                fds.insert(e->d_name);
        closedir(d);
    }
    return fds;
}

// What is free of the limit on open files, less a quarter (and at least 10) kept
// for the walk's own opens and the program's.
ptrdiff_t default_held_levels() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const ptrdiff_t free = ptrdiff_t(limit.rlim_cur) - ptrdiff_t(open_fds().size()) + 1;
    const ptrdiff_t reserve = std::max<ptrdiff_t>(10, free / 4);
    return std::max<ptrdiff_t>(free - reserve, 0);
}

// A chain c0/c1/.../c<depth-1> below the tree's root, a file in each directory.
std::string make_chain(const Tree &t, int depth) {
    std::string rel = "c0";
    t.dir(rel);
    for (int i = 1; i < depth; i++) {
        t.file(rel + "/f");
        rel += "/c" + std::to_string(i);
        t.dir(rel);
    }
    t.file(rel + "/f");
    return t.at("c0");
}

TEST(FtsWalk, GoesBackUpToTheHeldDirectoryAfterAMove) {
    Tree t;
    t.dir("a");
    t.dir("a/b");
    t.dir("a/b/c");
    t.file("a/z");
    t.dir("elsewhere");
    std::map<std::string, std::string> cwd_at_dp;
    Walk w = walk(t.at("a"), FTS_PHYSICAL | FTS_NOSTAT, [&](FTS *sp, FTSENT *p) {
        if (p->fts_info == FTS_D && p->fts_level == 2) {
            ASSERT_EQ(0, rename(t.at("a/b").c_str(), t.at("elsewhere/b").c_str()));
        }
        if (p->fts_info == FTS_DP)
            cwd_at_dp[p->fts_path] = walk_dir(sp, p);
    });
    EXPECT_EQ(0, w.end_errno);
    expect_well_nested(w.seen);
    const std::map<std::string, std::string> expected = {
        {t.at("a/b/c"), t.at("elsewhere/b")}, {t.at("a/b"), t.at("a")}, {t.at("a"), cwd()}};
    EXPECT_EQ(expected, cwd_at_dp);
    EXPECT_EQ("FTS_NSOK", first_info(w, t.root())["./a/z"]);
}

// Levels from the held count down go back up through a checked "..": a move there
// stops the walk; a move one level higher does not.
TEST(FtsWalk, HeldLevelsEndAtTheirCount) {
    Tree t;
    const std::string top = make_chain(t, 9);
    t.dir("elsewhere");
    const ptrdiff_t held = 4;
    for (int moved_level : {4, 5}) {
        SCOPED_TRACE(moved_level);
        std::string moved, moved_path;
        Walk w = walk(
            top, FTS_PHYSICAL | FTS_NOSTAT,
            [&](FTS *, FTSENT *p) {
                if (p->fts_info == FTS_D && p->fts_level == moved_level + 1) {
                    moved_path = parent_of(p->fts_path);
                    moved = t.at("elsewhere/m" + std::to_string(moved_level));
                    ASSERT_EQ(0, rename(moved_path.c_str(), moved.c_str()));
                }
            },
            hold(held));
        if (moved_level - 1 < held) {
            EXPECT_EQ(0, w.end_errno);
            expect_well_nested(w.seen);
            EXPECT_EQ(size_t(2 * 9 * 2 - 9), w.seen.size()); // D, DP and one file per level
        } else {
            EXPECT_EQ(ENOENT, w.end_errno);
            EXPECT_EQ(moved_path, w.stop_path);
        }
        rename(moved.c_str(), moved_path.c_str());
    }
}

// However deep the chain, the walk holds at most one descriptor per held level, and
// below them, the one of the directory being walked; it holds them while it is
// below, and releases them all.
TEST(FtsWalk, ChainDeeperThanTheHeldLevelsIsWalkedCompletely) {
    Tree t;
    const int depth = 110;
    const std::string top = make_chain(t, depth);
    const std::set<std::string> before = open_fds();
    for (ptrdiff_t held : {ptrdiff_t(0), ptrdiff_t(4), ptrdiff_t(-1)}) {
        SCOPED_TRACE(held);
        size_t most = 0, at_bottom = 0;
        ptrdiff_t levels = 0;
        Walk w = walk(
            top, FTS_PHYSICAL | FTS_NOSTAT,
            [&](FTS *sp, FTSENT *p) {
                levels = walk_handle(sp)->fts_held_levels;
                const size_t n = open_fds().size();
                most = std::max(most, n);
                if (p->fts_level == depth)
                    at_bottom = n;
            },
            hold(held));
        EXPECT_EQ(0, w.end_errno);
        expect_well_nested(w.seen);
        EXPECT_EQ(size_t(3 * depth), w.seen.size());
        EXPECT_EQ(held >= 0 ? held : default_held_levels(), levels);
        // (`before` counts the descriptor open_fds reads /proc/self/fd with.) At
        // most one more: a directory being examined, or a parent being reopened.
        const size_t kept = std::min(size_t(levels) + 1, size_t(depth));
        EXPECT_EQ(before.size() + kept, at_bottom);
        EXPECT_LE(most, before.size() + kept + 1);
        EXPECT_EQ(before, open_fds());
    }
}

// Following links below the held levels, ".." of a directory reached through a link
// is the target's parent: the walk comes back up by the way it went down instead.
TEST(FtsWalk, LinkedDirectoryBelowTheHeldLevelsIsLeftTheWayItWasEntered) {
    Tree t;
    t.dir("top");
    t.dir("top/a");
    t.dir("top/a/b");
    t.file("top/a/b/after");
    t.link("top/a/b/l", "../../../elsewhere/t");
    t.dir("elsewhere");
    t.dir("elsewhere/t");
    t.dir("elsewhere/t/u");
    t.dir("elsewhere/t/u/v");
    t.file("elsewhere/t/u/v/f");
    const std::string all = describe(walk(t.at("top"), FTS_LOGICAL).seen, t.root());
    EXPECT_NE(std::string::npos, all.find("FTS_F ./top/a/b/l/u/v/f")) << all;
    for (ptrdiff_t held : {0, 1, 3}) {
        SCOPED_TRACE(held);
        Walk w = walk(t.at("top"), FTS_LOGICAL, {}, hold(held));
        EXPECT_EQ(0, w.end_errno);
        EXPECT_EQ(all, describe(w.seen, t.root()));
    }
}

// Under FTS_NOSTAT a directory below the start point is opened without crossing a
// mount point, which tells its device and inode: its status is not read. Without
// FTS_NOSTAT, and for the start point, it is.
TEST(FtsWalk, DirectoriesOnTheSameMountCarryTheirIdentityWithoutStatus) {
    Tree t;
    t.dir("top");
    t.dir("top/a");
    t.dir("top/a/b");
    t.file("top/a/f");
    for (int flags : {int(FTS_PHYSICAL | FTS_NOSTAT), int(FTS_PHYSICAL)}) {
        SCOPED_TRACE(flags);
        std::string got;
        walk(t.at("top"), flags, [&](FTS *, FTSENT *p) {
            if (p->fts_info != FTS_D)
                return;
            struct stat sb;
            ASSERT_EQ(0, lstat(p->fts_path, &sb));
            const bool type_only = p->fts_flags & FTS_TYPEONLY;
            got +=
                p->fts_path + t.root().size() + std::string(type_only ? " type only" : " status");
            EXPECT_TRUE(S_ISDIR(p->fts_statp->st_mode));
            EXPECT_EQ(sb.st_dev, p->fts_statp->st_dev);
            EXPECT_EQ(sb.st_ino, p->fts_statp->st_ino);
            if (!type_only) {
                EXPECT_EQ(sb.st_nlink, p->fts_statp->st_nlink);
            }
            got += "\n";
        });
        EXPECT_EQ(flags & FTS_NOSTAT ? "/top status\n/top/a type only\n/top/a/b type only\n"
                                     : "/top status\n/top/a status\n/top/a/b status\n",
                  got);
    }
}

// ---- wide directories, read a batch at a time ----

// top/w: `files` files with long names and a few subdirectories among them, each
// with a file and a subdirectory of its own; far more than one batch of records.
std::string make_wide_directory(const Tree &t, int files) {
    t.dir("top");
    t.dir("top/w");
    const std::string pad(180, 'p');
    for (int i = 0; i < files; i++) {
        const std::string name = "top/w/" + pad + std::to_string(i);
        if (i % 997 == 0) {
            t.dir(name);
            t.file(name + "/f");
            t.dir(name + "/sub");
        } else {
            t.file(name);
        }
    }
    return t.at("top");
}

// A held directory's entries come a batch at a time, in the order a whole reading
// gives them, however the walk goes down into its subdirectories between batches.
TEST(FtsWalk, WideDirectoryIsReadInBatchesInDirectoryOrder) {
    Tree t;
    const std::string top = make_wide_directory(t, 4000);
    for (int flags : {int(FTS_PHYSICAL | FTS_NOSTAT), int(FTS_PHYSICAL), int(FTS_LOGICAL)}) {
        SCOPED_TRACE(flags);
        bool batches = false;
        Walk streamed = walk(top, flags, [&](FTS *sp, FTSENT *p) {
            if (p->fts_level == 2 && walk_handle(sp)->fts_unread[1])
                batches = true;
        });
        Walk whole = walk(top, flags, {}, hold(0));
        EXPECT_TRUE(batches);
        EXPECT_EQ(0, streamed.end_errno);
        expect_well_nested(streamed.seen);
        EXPECT_EQ(size_t(4 + 3995 + 5 * 5), streamed.seen.size());
        EXPECT_EQ(describe(whole.seen, t.root()), describe(streamed.seen, t.root()));
    }
}

// A skipped directory is released at once and never read; at the level where the
// caller skips every directory, none is even opened.
TEST(FtsWalk, SkippedDirectoriesAreReleasedAndNeverRead) {
    Tree t;
    for (int i = 0; i < 5; i++) {
        t.dir("s" + std::to_string(i));
        t.file("s" + std::to_string(i) + "/unseen");
    }
    const std::set<std::string> before = open_fds();
    for (ptrdiff_t skip_level : {PTRDIFF_MAX, ptrdiff_t(1)}) {
        SCOPED_TRACE(skip_level);
        std::set<size_t> at_d, at_dp;
        Walk w = walk(
            t.root(), FTS_PHYSICAL | FTS_NOSTAT,
            [&](FTS *sp, FTSENT *p) {
                if (p->fts_level != 1)
                    return;
                if (p->fts_info == FTS_D) {
                    at_d.insert(open_fds().size());
                    fts_set(sp, p, FTS_SKIP);
                } else {
                    at_dp.insert(open_fds().size());
                }
            },
            [&](FTS *sp) { fts_limit_depth(sp, skip_level); });
        EXPECT_EQ(0, w.end_errno);
        const std::string d = describe(w.seen, t.root());
        EXPECT_EQ(12u, w.seen.size()) << d; // the root and each directory, twice
        EXPECT_EQ(std::string::npos, d.find("unseen")) << d;
        // The root's held descriptor, and the directory being visited when it was
        // opened to be examined.
        const size_t examined = skip_level == 1 ? 0 : 1;
        EXPECT_EQ(std::set<size_t>{before.size() + 1 + examined}, at_d);
        EXPECT_EQ(std::set<size_t>{before.size() + 1}, at_dp);
        EXPECT_EQ(before, open_fds());
    }
}

TEST(FtsClose, ReleasesEveryDescriptorWhereverTheWalkIs) {
    Tree t;
    const std::string top = make_chain(t, 12);
    t.dir("elsewhere");
    const std::set<std::string> before = open_fds();
    char *argv[] = {const_cast<char *>(top.c_str()), nullptr};
    for (int stop_at : {1, 6, 12}) {
        SCOPED_TRACE(stop_at);
        FTS *sp = fts_open(argv, FTS_PHYSICAL | FTS_NOSTAT, nullptr);
        ASSERT_NE(nullptr, sp);
        while (FTSENT *p = fts_read(sp))
            if (p->fts_level == stop_at)
                break;
        EXPECT_EQ(0, fts_close(sp));
        EXPECT_EQ(before, open_fds());
    }
    // A walk that stopped: it could not go back up (no held levels) after a move.
    Walk w = walk(
        top, FTS_PHYSICAL | FTS_NOSTAT,
        [&](FTS *, FTSENT *p) {
            if (p->fts_info == FTS_D && p->fts_level == 8)
                rename(parent_of(p->fts_path).c_str(), t.at("elsewhere/m").c_str());
        },
        hold(0));
    EXPECT_EQ(ENOENT, w.end_errno);
    EXPECT_EQ(before, open_fds());
}

// ---- long paths ----

TEST(FtsWalk, PathsLongerThanPathMax) {
    Tree t;
    const std::string name(200, 'n');
    const int depth = PATH_MAX / 200 + 5;
    int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
    close(fd);

    for (int flags : {int(FTS_PHYSICAL | FTS_NOSTAT), int(FTS_PHYSICAL), int(FTS_LOGICAL)}) {
        SCOPED_TRACE(flags);
        Walk w = walk(t.root(), flags);
        EXPECT_EQ(0, w.end_errno);
        std::vector<std::string> got, expected;
        for (const auto &s : w.seen)
            got.push_back(std::string(info_name(s.info)) + " " + s.path);
        std::string path = t.root();
        std::vector<std::string> up;
        expected.push_back("FTS_D " + path);
        up.push_back("FTS_DP " + path);
        for (int i = 0; i < depth; i++) {
            path += "/" + name;
            expected.push_back("FTS_D " + path);
            up.push_back("FTS_DP " + path);
        }
        expected.push_back(std::string(flags & FTS_NOSTAT ? "FTS_NSOK " : "FTS_F ") + path +
                           "/leaf");
        expected.insert(expected.end(), up.rbegin(), up.rend());
        EXPECT_EQ(expected, got);
    }
}

// ---- permissions (as an unprivileged user: root ignores them) ----

// Runs `body` in a child process and returns what it returns, or what `prepare`
// returns there when that is not empty (it could not set the child up).
std::string in_child(const std::function<std::string()> &prepare,
                     const std::function<std::string()> &body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = prepare();
        if (out.empty())
            out = body();
        ssize_t n = write(fds[1], out.data(), out.size());
        _exit(n == ssize_t(out.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    return out;
}

// Running out of descriptors with batches left to read, the walk reads the rest of
// the held directory, gives its descriptor back and goes on: everything is seen
// once, in the same order.
TEST(FtsWalk, WideDirectoryIsReadToTheEndWhenDescriptorsRunOut) {
    Tree t;
    const std::string top = make_wide_directory(t, 3000);
    std::string deep = "top/w/" + std::string(180, 'p') + "0/sub";
    for (int i = 0; i < 12; i++) {
        deep += "/d";
        t.dir(deep);
    }
    const std::string expected = describe(walk(top, FTS_PHYSICAL | FTS_NOSTAT).seen, t.root());
    const std::string got =
        in_child([] { return std::string(); },
                 [&] {
                     ptrdiff_t fewest = PTRDIFF_MAX;
                     Walk w = walk(
                         top, FTS_PHYSICAL | FTS_NOSTAT,
                         [&](FTS *sp, FTSENT *) {
                             fewest = std::min(fewest, walk_handle(sp)->fts_held_levels);
                         },
                         [](FTS *) {
                             // Far fewer than the walk was sized for: three free, so
                             // that it gives back every held level below the start
                             // point's, top/w's among them. The gaps below the highest
                             // open descriptor (inherited ones may have any numbers)
                             // are filled first, so that the number free does not
                             // depend on the caller.
                             int highest = 0;
                             for (const std::string &fd : open_fds())
                                 highest = std::max(highest, std::stoi(fd));
                             int fd;
                             while ((fd = open("/dev/null", O_RDONLY)) >= 0 && fd < highest) {
                             }
                             close(fd);
                             const rlim_t few = rlim_t(fd) + 3;
                             struct rlimit limit = {few, few};
                             setrlimit(RLIMIT_NOFILE, &limit);
                         });
                     return "held at least " + std::to_string(fewest) + ", errno " +
                            std::to_string(w.end_errno) + "\n" + describe(w.seen, t.root());
                 });
    EXPECT_EQ("held at least 1, errno 0\n" + expected, got);
}

// Runs `body` in a child process bound by permission bits: as uid and gid 65534
// when the tests run as root, else as whoever runs them; returns what it returns.
std::string as_unprivileged(const std::function<std::string()> &body) {
    return in_child(
        [] {
            bool dropped = geteuid() != 0 ||
                           (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
            return std::string(dropped ? "" : "cannot drop privileges");
        },
        body);
}

TEST(FtsWalk, UnreadableAndUnsearchableDirectories) {
    Tree t;
    t.dir("locked");
    t.file("locked/f");
    t.dir("files_only");
    t.file("files_only/f");
    t.dir("with_subdir");
    t.dir("with_subdir/sub");
    chmod(t.at("locked").c_str(), 0);
    chmod(t.at("files_only").c_str(), 0444);
    chmod(t.at("with_subdir").c_str(), 0444);
    struct Case {
        std::string start;
        int flags;
        std::string expected;
    } cases[] = {
        {"locked", FTS_PHYSICAL | FTS_NOSTAT, "FTS_D .\nFTS_DNR . EACCES\n"},
        // Files it cannot reach are as hidden as subdirectories would be.
        {"files_only", FTS_PHYSICAL | FTS_NOSTAT, "FTS_D .\nFTS_ERR . EACCES\n"},
        {"with_subdir", FTS_PHYSICAL | FTS_NOSTAT, "FTS_D .\nFTS_ERR . EACCES\n"},
        {"files_only", FTS_PHYSICAL, "FTS_D .\nFTS_ERR . EACCES\n"},
        // Following links, any entry may lead to a directory.
        {"files_only", FTS_LOGICAL | FTS_NOSTAT, "FTS_D .\nFTS_ERR . EACCES\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start + " " + std::to_string(c.flags));
        const std::string start = t.at(c.start);
        std::string out = as_unprivileged([&] {
            Walk w = walk(start, c.flags);
            return describe(w.seen, start) + "end " + std::to_string(w.end_errno) + "\n";
        });
        EXPECT_EQ(c.expected + "end 0\n", out);
    }
}

// Directories below the start that cannot be opened are examined by name: the same
// info codes as for a start point.
TEST(FtsWalk, DirectoriesThatCannotBeOpenedBelowTheStart) {
    Tree t;
    t.dir("top");
    const struct {
        const char *name;
        mode_t mode;
        bool subdir;
    } dirs[] = {
        {"locked", 0, false},
        {"search_only", 0111, false},
        {"files_only", 0444, false},
        {"with_subdir", 0444, true},
    };
    for (const auto &d : dirs) {
        const std::string rel = std::string("top/") + d.name;
        t.dir(rel);
        t.file(rel + "/f");
        if (d.subdir)
            t.dir(rel + "/sub");
        chmod(t.at(rel).c_str(), d.mode);
    }
    const struct {
        int flags;
        std::string expected; // in name order
    } cases[] = {
        {FTS_PHYSICAL | FTS_NOSTAT, "./files_only FTS_ERR EACCES\n./locked FTS_DNR EACCES\n"
                                    "./search_only FTS_DNR EACCES\n./with_subdir FTS_ERR EACCES\n"},
        {FTS_PHYSICAL, "./files_only FTS_ERR EACCES\n./locked FTS_DNR EACCES\n"
                       "./search_only FTS_DNR EACCES\n./with_subdir FTS_ERR EACCES\n"},
    };
    const std::string start = t.at("top");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        std::string out = as_unprivileged([&] {
            Walk w = walk(start, c.flags);
            std::map<std::string, std::string> second_visit;
            for (const auto &s : w.seen)
                if (s.level == 1 && s.info != FTS_D)
                    second_visit["." + s.path.substr(start.size())] =
                        std::string(info_name(s.info)) +
                        (s.err != 0 ? std::string(" ") + strerrorname_np(s.err) : "");
            std::string text;
            for (const auto &[path, info] : second_visit)
                text += path + " " + info + "\n";
            return text + "end " + std::to_string(w.end_errno) + "\n";
        });
        EXPECT_EQ(c.expected + "end 0\n", out);
    }
}

// Runs `body` in a child process with a mount namespace of its own; "skip: why" when
// there can be none here.
std::string in_own_mount_namespace(const std::function<std::string()> &body) {
    return in_child(
        [] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("skip: no mount namespace of its own: ") + strerror(errno);
            return std::string();
        },
        body);
}

// A directory that is its own ancestor through a bind mount is examined through a
// descriptor like any other, and released at once, unread.
TEST(FtsWalk, FileSystemLoopIsReleasedUnread) {
    REQUIRE_ROOT("mounts in a namespace of its own");
    Tree t;
    t.dir("top");
    t.dir("top/a");
    t.file("top/a/f");
    t.dir("top/a/b");
    const std::string out = in_own_mount_namespace([&] {
        if (mount(t.at("top/a").c_str(), t.at("top/a/b").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("skip: no bind mount: ") + strerror(errno);
        const size_t before = open_fds().size();
        std::string got;
        Walk w = walk(t.at("top"), FTS_PHYSICAL | FTS_NOSTAT, [&](FTS *, FTSENT *p) {
            if (p->fts_info == FTS_DC)
                got += "cycle " + std::string(p->fts_path).substr(t.root().size()) + " of " +
                       std::string(p->fts_cycle->fts_path, p->fts_cycle->fts_pathlen)
                           .substr(t.root().size()) +
                       ", descriptors " + std::to_string(open_fds().size() - before) + "\n";
        });
        got += "seen " + std::to_string(w.seen.size()) + ", left open " +
               std::to_string(open_fds().size() - before) + "\n";
        return got;
    });
    if (out.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << out;
    // At the cycle: those held for top and top/a.
    EXPECT_EQ("cycle /top/a/b of /top/a, descriptors 2\nseen 6, left open 0\n", out);
}

} // namespace
