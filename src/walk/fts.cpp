// The walk itself: opening a handle, returning entries in pre-order and post-order,
// keeping the descriptors of the directories on the path, and closing.
#include "walk/fts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "text/internal_error.h"
#include "walk/cycle_check.h"
#include "walk/dir_fd.h"
#include "walk/fts_private.h"
#include "walk/readahead.h"
#include "walk/readdir.h"

enum : size_t {
    INITIAL_CYCLE_SET_SIZE = 31,
    PATH_BUFFER_SLACK = 256,
    // Kept free of held descriptors: the walk's own opens, and the files the actions
    // open while it goes on (-empty's directory, the user and group databases, ...).
    RESERVED_DESCRIPTORS = 10,
    // Above this limit on open files there is room enough without counting.
    COUNTED_DESCRIPTOR_LIMIT = 1 << 20,
    // Listings read ahead and not yet walked, at most; under a limit on the address
    // space, as little as this.
    READ_AHEAD_MEMORY = 4 << 20,
    READ_AHEAD_MEMORY_AT_LEAST = 256 << 10,
    // Fewer descriptors to spare than this, and the walk reads for itself.
    READ_AHEAD_DESCRIPTORS_AT_LEAST = 8,
    // The most the threads hold when the expression runs commands.
    DESCRIPTORS_WITH_COMMANDS = 512,
    // The descriptor table is grown ahead of the reading threads up to this size.
    DESCRIPTOR_TABLE_AT_MOST = 1 << 16,
};

// Directories this deep or deeper are read by the walk itself: a directory read
// ahead has its place in the walk's order as the path of record positions down to it,
// which grows with its depth (a chain of 10,000 directories read ahead took 200 MiB
// and ten times the single-threaded walk's time).
constexpr ptrdiff_t READ_AHEAD_LEVELS = 64;
// When the walk may skip directories: how many the threads read ahead of it at most
// (in its order), which is what a skipped subtree costs at most.
constexpr size_t READ_AHEAD_WINDOW_WHEN_SKIPPING = 512;

// Coming back up to a parent this deep or deeper, the walk checks that the directory
// it leaves is still in it: a subtree moved away while it was walked stops the walk
// there instead of being left for wherever it went. (Nearer the start, the walk
// comes back to each held directory wherever it was moved.)
constexpr ptrdiff_t UNCHECKED_LEVELS = 100;

// ---- entries ----

FTSENT *alloc_entry(WalkHandle *sp, const char *name, size_t namelen) {
    FTSENT *p = static_cast<FTSENT *>(malloc(entry_size(namelen, true)));
    if (p != nullptr)
        init_entry(sp, p, name, namelen, true);
    return p;
}

// A block of entries: this header, then the entries, each aligned as FTSENT.
struct EntryBlock {
    EntryBlock *next;
};
static_assert(sizeof(EntryBlock) % alignof(FTSENT) == 0);

char *alloc_entry_block(WalkHandle *sp, const FTSENT *dir, size_t size) {
    const size_t level = static_cast<size_t>(dir->fts_level);
    if (level >= sp->fts_entry_block_levels) {
        const size_t levels = std::max(2 * sp->fts_entry_block_levels, level + 16);
        EntryBlock **grown = static_cast<EntryBlock **>(
            realloc(sp->fts_entry_blocks, levels * sizeof *sp->fts_entry_blocks));
        if (grown == nullptr)
            return nullptr;
        std::fill(grown + sp->fts_entry_block_levels, grown + levels, nullptr);
        sp->fts_entry_blocks = grown;
        sp->fts_entry_block_levels = levels;
    }
    EntryBlock *block = static_cast<EntryBlock *>(malloc(sizeof(EntryBlock) + size));
    if (block == nullptr)
        return nullptr;
    block->next = sp->fts_entry_blocks[level];
    sp->fts_entry_blocks[level] = block;
    return reinterpret_cast<char *>(block + 1);
}

static void free_blocks_at(WalkHandle *sp, size_t level) {
    EntryBlock *block = sp->fts_entry_blocks[level];
    sp->fts_entry_blocks[level] = nullptr;
    while (block != nullptr) {
        EntryBlock *next = block->next;
        free(block);
        block = next;
    }
}

void free_entry_blocks(WalkHandle *sp, const FTSENT *dir) {
    if (dir->fts_level >= 0 && static_cast<size_t>(dir->fts_level) < sp->fts_entry_block_levels)
        free_blocks_at(sp, static_cast<size_t>(dir->fts_level));
}

void free_entry(FTSENT *p) {
    if (p->fts_flags & FTS_OWNSTAT)
        free(p->fts_statp);
    if (!(p->fts_flags & FTS_INBLOCK))
        free(p);
}

// Frees `p`, its later siblings, then its parent and the parent's later siblings, and
// so on up to the dummy parent of the start points.
static void free_entries_upward(FTSENT *p) {
    while (p != nullptr) {
        FTSENT *next = p->fts_link != nullptr ? p->fts_link : p->fts_parent;
        free_entry(p);
        p = next;
    }
}

// ---- directory descriptors ----

// The entry on the walk's path at `level`, at or above the current entry.
static FTSENT *path_entry_at(const WalkHandle *sp, ptrdiff_t level) {
    FTSENT *p = sp->fts_cur;
    while (p != nullptr && p->fts_level > level)
        p = p->fts_parent;
    return p != nullptr && p->fts_level == level ? p : nullptr;
}

// Gives back the descriptor held by the deepest held level, for good: its directory
// is read to the end first, and from then on it is a deep level, come back to
// through a checked "..". False when no level is held, or that reading failed.
static bool release_deepest_held_fd(WalkHandle *sp) {
    if (sp->fts_held_levels <= 0)
        return false;
    const ptrdiff_t level = sp->fts_held_levels - 1;
    const int fd = sp->fts_held_fds[level];
    if (fd >= 0 && sp->fts_unread[level]) {
        // Its entries so far end behind the one on the path one level down.
        FTSENT *last = path_entry_at(sp, level + 1);
        if (last == nullptr)
            internal_error("a held directory has an entry on the walk's path");
        while (last->fts_link != nullptr)
            last = last->fts_link;
        if (!read_rest_of_directory(sp, last->fts_parent, last))
            return false;
    }
    sp->fts_held_fds[level] = -1;
    sp->fts_unread[level] = false;
    sp->fts_held_levels = level;
    if (fd >= 0) {
        if (fd == sp->fts_cwd_fd) {
            // Its entries are the ones being returned.
            sp->fts_deep_fd = fd;
            sp->fts_deep_level = level;
        } else {
            close(fd);
        }
    }
    return true;
}

// open_directory_below, retried with fewer held descriptors when they run out.
static int open_with_release(WalkHandle *sp, int dir_fd, const char *name, bool nofollow,
                             bool same_mount) {
    for (;;) {
        const int fd = open_directory_below(dir_fd, name, nofollow, same_mount);
        if (fd >= 0)
            return fd;
        // Out of descriptors: the held ones are a saving, not a need.
        if (errno != EMFILE && errno != ENFILE)
            return -1;
        const int saved = errno;
        // First what the reading threads hold (they read ahead for the walk, which
        // may always read for itself), then the held levels.
        if (sp->fts_read_ahead != nullptr && read_ahead_give_back(sp->fts_read_ahead))
            continue;
        if (!release_deepest_held_fd(sp)) {
            errno = saved;
            return -1;
        }
    }
}

int open_directory_at(WalkHandle *sp, int dir_fd, const char *name, bool nofollow) {
    return open_with_release(sp, dir_fd, name, nofollow, false);
}

int open_directory_on_same_mount(WalkHandle *sp, int dir_fd, const char *name) {
    if (!sp->fts_same_mount_open) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = open_with_release(sp, dir_fd, name, true, true);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        sp->fts_same_mount_open = false; // not offered here (or refused by a filter)
    return fd;
}

void close_directory_fd(WalkHandle *sp, int fd) {
    if (sp->fts_read_ahead != nullptr)
        read_ahead_close(sp->fts_read_ahead, fd);
    else
        close(fd);
}

int entry_dir_fd(const WalkHandle *sp, const FTSENT *p) {
    return p->fts_level == 0 ? AT_FDCWD : sp->fts_cwd_fd;
}

bool same_status_identity(const struct stat *sb, const FTSENT *p) {
    if (sb->st_dev == p->fts_statp->st_dev && sb->st_ino == p->fts_statp->st_ino)
        return true;
    errno = ENOENT; // replaced since it was examined
    return false;
}

bool is_same_directory(int fd, const FTSENT *p) {
    struct stat sb;
    if (fstat(fd, &sb) != 0)
        return false;
    return same_status_identity(&sb, p);
}

// `fd` if it is the directory of `p`; else it is closed: -1 with errno.
static int checked(int fd, const FTSENT *p) {
    if (fd < 0 || is_same_directory(fd, p))
        return fd;
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// Whether the process may search any directory whatever its permissions: it is
// privileged, with the capability that overrides them.
static bool search_always_granted() {
    if (geteuid() != 0)
        return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const uint32_t wanted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    return (data[0].effective & wanted) != 0;
}

void hold_directory_fd(WalkHandle *sp, const FTSENT *dir, int fd, bool unread) {
    if (dir->fts_level >= 0 && dir->fts_level < sp->fts_held_levels) {
        int *slot = &sp->fts_held_fds[dir->fts_level];
        if (*slot >= 0)
            internal_error("a level of the walk holds one directory at a time");
        *slot = fd;
        sp->fts_unread[dir->fts_level] = unread;
    } else {
        if (unread)
            internal_error("a deep directory is read whole");
        // The one before is the parent's, read whole: it is reopened to come back.
        if (sp->fts_deep_fd >= 0)
            close_directory_fd(sp, sp->fts_deep_fd);
        sp->fts_deep_fd = fd;
        sp->fts_deep_level = dir->fts_level;
    }
    sp->fts_cwd_fd = fd;
}

int directory_fd(const WalkHandle *sp, const FTSENT *dir) {
    if (dir->fts_level >= 0 && dir->fts_level < sp->fts_held_levels)
        return sp->fts_held_fds[dir->fts_level];
    return dir->fts_level == sp->fts_deep_level ? sp->fts_deep_fd : -1;
}

// Opens the directory `dir` (on the walk's path) again from the nearest ancestor
// that holds its descriptor, or from the starting directory, down through the names
// of the directories between, each checked against its status. -1 with errno.
static int reopen_from_held_ancestor(WalkHandle *sp, const FTSENT *dir) {
    const FTSENT *first = dir; // the highest one to open
    while (first->fts_level > 0 && directory_fd(sp, first->fts_parent) < 0)
        first = first->fts_parent;
    const size_t steps = static_cast<size_t>(dir->fts_level - first->fts_level) + 1;
    const FTSENT **path = static_cast<const FTSENT **>(malloc(steps * sizeof *path));
    if (path == nullptr)
        return -1;
    const FTSENT *p = dir;
    for (size_t k = steps; k-- > 0; p = p->fts_parent)
        path[k] = p;
    int fd = first->fts_level > 0 ? directory_fd(sp, first->fts_parent) : AT_FDCWD;
    bool own = false; // whether fd is one opened here
    for (size_t k = 0; k < steps && fd != -1; k++) {
        const FTSENT *step = path[k];
        int next;
        if (step->fts_level > 0) {
            next = open_directory_at(sp, fd, step->fts_name, false);
        } else {
            // A start point is named by its text, which begins the path buffer.
            const char cut = sp->fts_path[step->fts_pathlen];
            sp->fts_path[step->fts_pathlen] = '\0';
            next = open_directory_at(sp, AT_FDCWD, sp->fts_path, false);
            sp->fts_path[step->fts_pathlen] = cut;
        }
        next = checked(next, step);
        const int saved = errno;
        if (own)
            close(fd);
        errno = saved;
        fd = next;
        own = true;
    }
    const int saved = errno;
    free(path);
    errno = saved;
    return fd;
}

// Whether the directory open on `fd` is still in `parent`: its ".." is that
// directory. (Following links it may have been reached through one, and ".." is the
// parent of the link's target: the way back is the way in, held.) False with ENOENT.
static bool still_in_parent(const WalkHandle *sp, int fd, const FTSENT *parent) {
    if (fts_isset(sp, FTS_LOGICAL))
        return true;
    struct stat sb;
    if (fstatat(fd, "..", &sb, 0) != 0)
        return false;
    if (sb.st_dev == parent->fts_statp->st_dev && sb.st_ino == parent->fts_statp->st_ino)
        return true;
    errno = ENOENT;
    return false;
}

// The descriptor of `parent`, a deep directory, reached from its child's descriptor
// `child_fd` through "..", checked.
static int reopen_parent(WalkHandle *sp, int child_fd, const FTSENT *parent) {
    const int fd = checked(open_directory_at(sp, child_fd, "..", true), parent);
    // Following links, a directory may have been reached through one, and ".." leads
    // to the parent of its target: the way back is the way in.
    if (fd < 0 && errno == ENOENT && fts_isset(sp, FTS_LOGICAL))
        return reopen_from_held_ancestor(sp, parent);
    return fd;
}

bool leave_to_parent(WalkHandle *sp, FTSENT *dir) {
    if (fts_isset(sp, FTS_NOCHDIR))
        return true;
    const int fd = directory_fd(sp, dir);
    if (fd < 0)
        internal_error("a directory being left has its descriptor");
    const FTSENT *parent = dir->fts_parent;
    int parent_fd;
    bool deep_parent = false;
    if (dir->fts_level == 0) {
        parent_fd = AT_FDCWD;
    } else if (parent->fts_level < sp->fts_held_levels) {
        parent_fd = sp->fts_held_fds[parent->fts_level];
        if (parent_fd < 0)
            internal_error("a held directory keeps its descriptor");
        if (parent->fts_level >= ptrdiff_t{UNCHECKED_LEVELS} && !still_in_parent(sp, fd, parent))
            return false;
    } else {
        parent_fd = reopen_parent(sp, fd, parent);
        if (parent_fd < 0)
            return false;
        deep_parent = true;
    }
    close_directory_fd(sp, fd);
    if (dir->fts_level < sp->fts_held_levels) {
        sp->fts_held_fds[dir->fts_level] = -1;
        sp->fts_unread[dir->fts_level] = false;
    } else {
        sp->fts_deep_fd = -1;
    }
    if (deep_parent) {
        sp->fts_deep_fd = parent_fd;
        sp->fts_deep_level = parent->fts_level;
    }
    sp->fts_cwd_fd = parent_fd;
    return true;
}

void stop_walk(WalkHandle *sp, const FTSENT *dir, int err) {
    sp->fts_options |= FTS_STOP;
    sp->fts_stop_errno = err;
    sp->fts_path[dir->fts_pathlen] = '\0';
    errno = err;
}

const char *fts_stop_path(const FTS *sp) {
    return (sp->fts_options & FTS_STOP) != 0 ? sp->fts_path : "";
}

// ---- the active-directory set ----

// Records the directory `p` as open on the path, or marks it FTS_DC when it is
// already there. False when memory runs out.
static bool enter_directory(WalkHandle *sp, FTSENT *p) {
    FTSENT *ancestor = nullptr;
    switch (cycle_set_enter(sp->fts_cycle_set, p->fts_statp->st_dev, p->fts_statp->st_ino, p,
                            &ancestor)) {
    case CYCLE_ENTERED:
        return true;
    case CYCLE_FOUND:
        p->fts_cycle = ancestor;
        p->fts_info = FTS_DC;
        return true;
    case CYCLE_NO_MEMORY:
        break;
    }
    return false;
}

static void leave_directory(WalkHandle *sp, dev_t dev, ino_t ino) {
    if (!cycle_set_leave(sp->fts_cycle_set, dev, ino))
        internal_error("a directory left was on the walk's path");
}

// ---- fts_open ----

static bool valid_options(int options) {
    if (options & ~FTS_OPTIONMASK)
        return false;
    if ((options & FTS_NOCHDIR) && (options & FTS_CWDFD))
        return false;
    if (!(options & (FTS_LOGICAL | FTS_PHYSICAL)))
        return false;
    // Not supported here: keeping the position as a descriptor.
    if ((options & FTS_CWDFD) && !(options & FTS_LOGICAL))
        return false;
    return true;
}

static bool size_path_buffer(WalkHandle *sp, char *const *argv) {
    size_t longest = 0;
    for (char *const *arg = argv; *arg != nullptr; arg++)
        longest = std::max(longest, strlen(*arg));
    size_t size;
    if (__builtin_add_overflow(std::max<size_t>(longest + 1, PATH_MAX), PATH_BUFFER_SLACK, &size)) {
        errno = ENAMETOOLONG;
        return false;
    }
    sp->fts_path = static_cast<char *>(malloc(size));
    if (sp->fts_path == nullptr)
        return false;
    sp->fts_pathlen = size;
    sp->fts_path[0] = '\0';
    return true;
}

// The start points, each a level-0 entry under the dummy `parent`; the first has its
// status read now, the others when they are reached.
static bool make_start_entries(WalkHandle *sp, char *const *argv, FTSENT *parent, FTSENT **list) {
    FTSENT **tail = list;
    for (char *const *arg = argv; *arg != nullptr; arg++) {
        size_t len = strlen(*arg);
        if (len == 0) {
            errno = ENOENT;
            return false;
        }
        FTSENT *p = alloc_entry(sp, *arg, len);
        if (p == nullptr)
            return false;
        p->fts_level = 0;
        p->fts_parent = parent;
        *tail = p;
        tail = &p->fts_link;
        if (arg == argv) {
            p->fts_info = classify_entry(sp, p, false);
        } else {
            p->fts_info = FTS_NSOK;
            p->fts_statp->st_size = STATUS_REQUIRED;
        }
    }
    return true;
}

// The descriptors that can still be opened: the limit, less those open below it.
static size_t free_descriptors() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > COUNTED_DESCRIPTOR_LIMIT)
        return COUNTED_DESCRIPTOR_LIMIT;
    const size_t slots = limit.rlim_cur;
    struct pollfd *fds = static_cast<struct pollfd *>(calloc(slots, sizeof *fds));
    if (fds == nullptr)
        return 0;
    for (size_t fd = 0; fd < slots; fd++)
        fds[fd].fd = static_cast<int>(fd);
    size_t closed = 0;
    if (poll(fds, slots, 0) >= 0)
        for (size_t fd = 0; fd < slots; fd++)
            closed += (fds[fd].revents & POLLNVAL) != 0;
    free(fds);
    return closed;
}

// How many levels of the path may hold their directory's descriptor: what is free,
// less a reserve for the walk's other opens and the program's own files (a quarter,
// and at least RESERVED_DESCRIPTORS).
static ptrdiff_t held_levels_allowed(size_t free) {
    const size_t reserve = std::max<size_t>(RESERVED_DESCRIPTORS, free / 4);
    return free <= reserve ? 0 : static_cast<ptrdiff_t>(free - reserve);
}

static bool make_held_fds(WalkHandle *sp) {
    sp->fts_free_fds = free_descriptors();
    const ptrdiff_t levels = fts_isset(sp, FTS_NOCHDIR) ? 0 : held_levels_allowed(sp->fts_free_fds);
    const size_t slots = static_cast<size_t>(levels) + 1;
    sp->fts_held_fds = static_cast<int *>(malloc(sizeof(int) * slots));
    sp->fts_unread = static_cast<bool *>(calloc(slots, sizeof(bool)));
    if (sp->fts_held_fds == nullptr || sp->fts_unread == nullptr)
        return false;
    std::fill_n(sp->fts_held_fds, slots, -1);
    sp->fts_held_levels = levels;
    return true;
}

static void close_held_fds(WalkHandle *sp) {
    for (ptrdiff_t level = 0; level < sp->fts_held_levels; level++)
        if (sp->fts_held_fds[level] >= 0) {
            close(sp->fts_held_fds[level]);
            sp->fts_held_fds[level] = -1;
        }
    if (sp->fts_deep_fd >= 0) {
        close(sp->fts_deep_fd);
        sp->fts_deep_fd = -1;
    }
}

static void free_handle(WalkHandle *sp) {
    for (size_t level = 0; level < sp->fts_entry_block_levels; level++)
        free_blocks_at(sp, level);
    free(sp->fts_entry_blocks);
    free(sp->fts_held_fds);
    free(sp->fts_unread);
    cycle_set_free(sp->fts_cycle_set);
    free(sp->fts_dirbuf);
    free(sp->fts_path);
    free(sp);
}

FTS *fts_open(char *const *argv, int options, int (*compar)(const FTSENT **, const FTSENT **)) {
    if (!valid_options(options) || compar != nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    WalkHandle *sp = static_cast<WalkHandle *>(calloc(1, sizeof *sp));
    if (sp == nullptr)
        return nullptr;
    sp->fts_options = options;
    // Every walk keeps its position by descriptor; links are followed by the same
    // walk, so that however deep the tree, each entry is reached by its name.
    sp->fts_options &= ~FTS_CWDFD;
    sp->fts_cwd_fd = AT_FDCWD;
    sp->fts_rfd = -1;
    sp->fts_deep_fd = -1;
    sp->fts_deep_level = -1;
    sp->fts_examined_fd = -1;
    sp->fts_search_granted = search_always_granted();
    sp->fts_same_mount_open = true;
    sp->fts_skip_level = PTRDIFF_MAX;

    FTSENT *parent = nullptr, *starts = nullptr, *init = nullptr;
    if (!size_path_buffer(sp, argv) || (parent = alloc_entry(sp, "", 0)) == nullptr)
        goto fail;
    parent->fts_level = -1;
    parent->fts_info = FTS_INIT;
    if (!make_start_entries(sp, argv, parent, &starts) ||
        (init = alloc_entry(sp, "", 0)) == nullptr)
        goto fail;
    init->fts_info = FTS_INIT;
    init->fts_parent = parent;
    init->fts_link = starts;
    sp->fts_cur = init;
    sp->fts_cycle_set = cycle_set_create(INITIAL_CYCLE_SET_SIZE);
    if (sp->fts_cycle_set == nullptr || !make_held_fds(sp))
        goto fail;
    return sp;

fail : {
    int saved = errno;
    if (init != nullptr)
        free_entries_upward(init);
    else
        free_entries_upward(starts != nullptr ? starts : parent);
    free_handle(sp);
    errno = saved;
    return nullptr;
}
}

// ---- fts_read ----

// Writes the full path of `p` into the path buffer behind its parent's path.
static void name_entry(WalkHandle *sp, FTSENT *p) {
    size_t len = p->fts_parent->fts_pathlen;
    if (len > 0 && sp->fts_path[len - 1] == '/')
        len--;
    sp->fts_path[len] = '/';
    memcpy(sp->fts_path + len + 1, p->fts_name, p->fts_namelen + 1);
}

// The start point `p` becomes current: its text is its path, its name what follows
// the last "/" (unless it is a lone "/"); it is reached from the working directory.
static void begin_start_point(WalkHandle *sp, FTSENT *p) {
    memcpy(sp->fts_path, p->fts_name, p->fts_namelen + 1);
    p->fts_pathlen = p->fts_namelen;
    p->fts_path = sp->fts_path;
    p->fts_accpath = sp->fts_path;
    char *slash = strrchr(p->fts_name, '/');
    if (slash != nullptr && (slash != p->fts_name || slash[1] != '\0')) {
        size_t len = p->fts_namelen - static_cast<size_t>(slash + 1 - p->fts_name);
        memmove(p->fts_name, slash + 1, len + 1);
        p->fts_namelen = len;
    }
    sp->fts_cwd_fd = AT_FDCWD;
}

// Whether the directory `p`, whose status was read following a final link, is one:
// its record's type tells, else its own status. One that cannot be told counts as a
// link.
static bool is_followed_link(const WalkHandle *sp, const FTSENT *p) {
    if (p->fts_type != 0)
        return S_ISLNK(p->fts_type);
    struct stat own;
    return fstatat(entry_dir_fd(sp, p), p->fts_accpath, &own, AT_SYMLINK_NOFOLLOW) != 0 ||
           S_ISLNK(own.st_mode);
}

// Marks FTS_FOLLOWED and FTS_BEYONDLINK on `p`, whose status is read.
static void mark_followed_links(const WalkHandle *sp, FTSENT *p) {
    if (p->fts_level > 0 && (p->fts_parent->fts_flags & (FTS_FOLLOWED | FTS_BEYONDLINK)))
        p->fts_flags |= FTS_BEYONDLINK;
    const bool follows =
        fts_isset(sp, FTS_LOGICAL) || (p->fts_level == 0 && fts_isset(sp, FTS_COMFOLLOW));
    if (follows && p->fts_info == FTS_D && is_followed_link(sp, p))
        p->fts_flags |= FTS_FOLLOWED;
}

// The last steps before `p` is returned: its status if it is still needed, and the
// cycle check for a directory.
static FTSENT *check_entry(WalkHandle *sp, FTSENT *p) {
    sp->fts_cur = p;
    // An FTS_NSOK entry without a status buffer does not need its status.
    if (p->fts_info == FTS_NSOK && p->fts_statp != nullptr) {
        const off_t marker = p->fts_statp->st_size;
        if (marker == STATUS_REQUIRED_OPEN)
            p->fts_info = examine_opened_directory(sp, p);
        else if (marker == STATUS_REQUIRED)
            p->fts_info = classify_entry(sp, p, false);
        else
            internal_error("an entry without status carries its marker");
    }
    mark_followed_links(sp, p);
    if (p->fts_info == FTS_D) {
        if (p->fts_level == 0)
            sp->fts_dev = p->fts_statp->st_dev;
        if (!enter_directory(sp, p)) {
            stop_walk(sp, p, ENOMEM);
            return nullptr;
        }
        if (p->fts_info == FTS_DC)
            release_examined_fd(sp); // a cycle is never read
    }
    return p;
}

// FTS_AGAIN: the status is read once more; the active-directory set follows a change
// between directory and non-directory.
static FTSENT *examine_again(WalkHandle *sp, FTSENT *p) {
    const bool was_open = p->fts_info == FTS_D;
    const dev_t dev = was_open ? p->fts_statp->st_dev : 0;
    const ino_t ino = was_open ? p->fts_statp->st_ino : 0;
    release_examined_fd(sp); // examined by name now, and read by name
    if (p->fts_statp == nullptr) {
        // Returned without status, and with no room for it.
        p->fts_statp = static_cast<struct stat *>(malloc(sizeof *p->fts_statp));
        if (p->fts_statp == nullptr) {
            stop_walk(sp, p, ENOMEM);
            return nullptr;
        }
        p->fts_flags |= FTS_OWNSTAT;
    }
    p->fts_info = classify_entry(sp, p, false);
    if (was_open)
        leave_directory(sp, dev, ino);
    if (p->fts_info == FTS_D && !enter_directory(sp, p)) {
        stop_walk(sp, p, ENOMEM);
        return nullptr;
    }
    return p;
}

// FTS_FOLLOW on a symbolic link: its target's status (a directory is then read
// through the link, and checked to be that directory).
static void follow_link(WalkHandle *sp, FTSENT *p) {
    p->fts_info = classify_entry(sp, p, true);
}

static bool is_link(const FTSENT *p) {
    return p->fts_info == FTS_SL || p->fts_info == FTS_SLNONE;
}

// The directory `p` was finished without being read (skipped, on another file
// system, empty, unreadable or not entered): it comes back as its post-order entry.
static FTSENT *finish_unread_directory(WalkHandle *sp, FTSENT *p) {
    release_examined_fd(sp);
    if (sp->fts_read_ahead != nullptr)
        read_ahead_leave(sp->fts_read_ahead, p->fts_level);
    leave_directory(sp, p->fts_statp->st_dev, p->fts_statp->st_ino);
    return p;
}

// The entries of `p` are all done and freed: it comes back in post-order, or the
// walk ends after the last start point.
static FTSENT *finish_read_directory(WalkHandle *sp, FTSENT *p) {
    if (p->fts_level < 0) {
        free_entry(p);
        sp->fts_cur = nullptr;
        errno = 0;
        return nullptr;
    }
    if (p->fts_info == FTS_NSOK)
        internal_error("a directory being left has its status");
    sp->fts_cur = p;
    sp->fts_path[p->fts_pathlen] = '\0';
    if (!leave_to_parent(sp, p)) {
        p->fts_errno = errno;
        stop_walk(sp, p, errno);
        return nullptr;
    }
    p->fts_info = p->fts_errno != 0 ? FTS_ERR : FTS_DP;
    leave_directory(sp, p->fts_statp->st_dev, p->fts_statp->st_ino);
    if (sp->fts_read_ahead != nullptr)
        read_ahead_leave(sp->fts_read_ahead, p->fts_level);
    return p;
}

static bool has_unread_records(const WalkHandle *sp, const FTSENT *dir) {
    return dir->fts_level >= 0 && dir->fts_level < sp->fts_held_levels &&
           sp->fts_unread[dir->fts_level];
}

// `done` was the last entry of its batch: the first of the next batch, or null with
// fts_cur at the directory when there is none (or the walk stopped).
static FTSENT *next_batch_after(WalkHandle *sp, FTSENT *done) {
    FTSENT *dir = done->fts_parent;
    free_entry(done);
    free_entry_blocks(sp, dir);
    sp->fts_cur = dir;
    return has_unread_records(sp, dir) ? read_next_batch(sp, dir) : nullptr;
}

// Moves past `p` to its next sibling, or up when it was the last.
static FTSENT *go_next(WalkHandle *sp, FTSENT *p) {
    release_examined_fd(sp); // only a directory about to be read keeps one
    for (;;) {
        FTSENT *done = p;
        p = done->fts_link;
        if (p == nullptr) {
            FTSENT *dir = done->fts_parent;
            p = next_batch_after(sp, done);
            if (p == nullptr)
                return fts_isset(sp, FTS_STOP) ? nullptr : finish_read_directory(sp, dir);
        } else {
            free_entry(done);
        }
        sp->fts_cur = p;
        if (p->fts_level == 0) {
            begin_start_point(sp, p);
            return check_entry(sp, p);
        }
        const uint16_t instr = p->fts_instr;
        p->fts_instr = FTS_NOINSTR;
        if (instr == FTS_SKIP)
            continue;
        name_entry(sp, p);
        if (instr == FTS_FOLLOW && is_link(p))
            follow_link(sp, p);
        return check_entry(sp, p);
    }
}

FTSENT *fts_read(FTS *handle) {
    WalkHandle *sp = walk_handle(handle);
    FTSENT *p = sp->fts_cur;
    if (p == nullptr) {
        errno = 0;
        return nullptr;
    }
    if (fts_isset(sp, FTS_STOP)) {
        errno = sp->fts_stop_errno;
        return nullptr;
    }
    const uint16_t instr = p->fts_instr;
    p->fts_instr = FTS_NOINSTR;
    if (instr == FTS_AGAIN)
        return examine_again(sp, p);
    if (instr == FTS_FOLLOW && is_link(p)) {
        follow_link(sp, p);
        return check_entry(sp, p);
    }
    if (p->fts_info != FTS_D)
        return go_next(sp, p);

    if (instr == FTS_SKIP || p->fts_level >= sp->fts_skip_level ||
        (fts_isset(sp, FTS_XDEV) && p->fts_statp->st_dev != sp->fts_dev)) {
        p->fts_info = FTS_DP;
        return finish_unread_directory(sp, p);
    }
    FTSENT *child = read_directory(sp);
    if (child != nullptr) {
        name_entry(sp, child);
        return check_entry(sp, child);
    }
    if (fts_isset(sp, FTS_STOP))
        return nullptr;
    if (p->fts_errno != 0 && p->fts_info != FTS_DNR)
        p->fts_info = FTS_ERR;
    return finish_unread_directory(sp, p);
}

// ---- fts_set, fts_close ----

int fts_set(FTS *, FTSENT *p, int instr) {
    if (instr < 0 || instr > FTS_SKIP) {
        errno = EINVAL;
        return 1;
    }
    p->fts_instr = static_cast<uint16_t>(instr);
    return 0;
}

void fts_limit_depth(FTS *sp, ptrdiff_t level) {
    walk_handle(sp)->fts_skip_level = level;
}

// Each time a process with threads grows its table of descriptors, the kernel waits
// until every thread has passed a quiescent point: several milliseconds, again at
// every doubling, while the walk holds a descriptor for each level and the readers
// theirs. Grown once before the threads start, the table holds all the walk may open.
static void grow_descriptor_table() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 1)
        return;
    const rlim_t size = std::min<rlim_t>(limit.rlim_cur, DESCRIPTOR_TABLE_AT_MOST);
    const int any = open("/", O_PATH | O_CLOEXEC);
    if (any < 0)
        return;
    const int highest = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(size - 1));
    if (highest >= 0)
        close(highest);
    close(any);
}

// The address space the process may still map under its limit (RLIMIT_AS): the limit
// less what is mapped now. SIZE_MAX without a limit.
static size_t address_space_left() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    char text[64] = "";
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const unsigned long long pages = n > 0 ? strtoull(text, nullptr, 10) : 0;
    const unsigned long long mapped = pages * static_cast<unsigned long long>(getpagesize());
    return pages == 0 || mapped >= limit.rlim_cur ? 0
                                                  : static_cast<size_t>(limit.rlim_cur - mapped);
}

// The descriptor the walk holds for the directory at `level` of its path, or -1.
static int held_descriptor(const void *walk, ptrdiff_t level) {
    const WalkHandle *sp = static_cast<const WalkHandle *>(walk);
    return level >= 0 && level < sp->fts_held_levels ? sp->fts_held_fds[level] : -1;
}

void fts_read_ahead(FTS *handle, int threads, int threads_at_most, bool statuses,
                    bool statuses_at_visit, bool may_skip, bool may_stop,
                    const std::atomic<uint64_t> *changes) {
    WalkHandle *sp = walk_handle(handle);
    const FTSENT *start = sp->fts_cur != nullptr ? sp->fts_cur->fts_link : nullptr;
    if (threads < 2 || sp->fts_read_ahead != nullptr || fts_isset(sp, FTS_NOCHDIR) ||
        start == nullptr || start->fts_info != FTS_D || sp->fts_skip_level <= 0)
        return;
    // A quarter of the free descriptors, two for each thread at least; the held
    // levels make do with the rest.
    const size_t budget = sp->fts_free_fds / 4;
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), budget / 2));
    threads_at_most = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(std::max(threads_at_most, 0)), budget / 2));
    if (budget < READ_AHEAD_DESCRIPTORS_AT_LEAST)
        return;
    // Under a limit on the address space, the threads, their stacks and buffers and the
    // listings take at most a quarter of what is left: fewer threads and listings, or none.
    const size_t room = address_space_left() / 4;
    size_t memory = READ_AHEAD_MEMORY;
    while (threads >= 2 && read_ahead_space(threads, memory) > room) {
        if (memory > READ_AHEAD_MEMORY_AT_LEAST)
            memory /= 2;
        else
            threads--;
    }
    if (threads < 2)
        return;
    // Those started later fit in the same room, with the same listings.
    threads_at_most = std::max(threads_at_most, threads);
    while (threads_at_most > threads && read_ahead_space(threads_at_most, memory) > room)
        threads_at_most--;
    const ptrdiff_t rest = held_levels_allowed(sp->fts_free_fds - budget);
    sp->fts_held_levels = std::min(sp->fts_held_levels, rest);
    ReadAheadSettings settings;
    settings.threads = threads;
    settings.threads_at_most = threads_at_most;
    settings.follow_links = fts_isset(sp, FTS_LOGICAL);
    settings.follow_start = fts_isset(sp, FTS_COMFOLLOW) || fts_isset(sp, FTS_LOGICAL);
    settings.same_device = fts_isset(sp, FTS_XDEV);
    // With commands, an entry's status read with its directory's listing could be used
    // after a command run for an entry before it: entries' statuses are the walk's.
    settings.statuses =
        !statuses_at_visit && changes == nullptr && (statuses || fts_isset(sp, FTS_LOGICAL));
    settings.identity_only = fts_isset(sp, FTS_NOSTAT) && !statuses_at_visit;
    sp->fts_statuses_at_visit = statuses_at_visit;
    settings.search_granted = sp->fts_search_granted;
    settings.skip_level = std::min(sp->fts_skip_level, READ_AHEAD_LEVELS);
    settings.descriptors = budget;
    // Each command the run starts copies every descriptor the process holds, and
    // closes them again as it starts: a few hundred cost it little.
    if (changes != nullptr)
        settings.descriptors = std::min<size_t>(budget, DESCRIPTORS_WITH_COMMANDS);
    settings.memory = memory;
    settings.window = may_skip ? READ_AHEAD_WINDOW_WHEN_SKIPPING : 0;
    settings.own_mount_only = may_stop || may_skip;
    settings.changes = changes;
    settings.first_read = DIRECTORY_BUFFER_SIZE;
    settings.walk_descriptor = held_descriptor;
    settings.walk = sp;
    grow_descriptor_table();
    sp->fts_read_ahead = read_ahead_start(settings, start->fts_name);
}

void fts_halt_read_ahead(FTS *handle) {
    WalkHandle *sp = walk_handle(handle);
    if (sp->fts_read_ahead != nullptr)
        read_ahead_halt(sp->fts_read_ahead);
}

bool fts_read_ahead_report(FTS *handle, ReadAheadReport *report) {
    WalkHandle *sp = walk_handle(handle);
    if (sp->fts_read_ahead == nullptr)
        return false;
    *report = read_ahead_report(sp->fts_read_ahead);
    return true;
}

int fts_entry_has_names(FTS *handle) {
    WalkHandle *sp = walk_handle(handle);
    if (sp->fts_cur == nullptr || sp->fts_cur->fts_info != FTS_D)
        return -2;
    return examined_has_names(sp);
}

int fts_close(FTS *handle) {
    WalkHandle *sp = walk_handle(handle);
    free_entries_upward(sp->fts_cur);
    release_examined_fd(sp);
    if (sp->fts_read_ahead != nullptr)
        read_ahead_stop(sp->fts_read_ahead);
    close_held_fds(sp);
    free_handle(sp);
    return 0;
}
