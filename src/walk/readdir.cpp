// Reading a directory into new walker entries, and reading an entry's status.
#include "walk/readdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/dot_names.h"
#include "walk/dir_fd.h"
#include "walk/fts_private.h"
#include "walk/readahead.h"

enum : size_t {
    PATH_BUFFER_STEP = 256,
};

// ---- classification ----

static uint16_t status_failed(FTSENT *p) {
    p->fts_errno = errno;
    memset(p->fts_statp, 0, sizeof *p->fts_statp);
    return FTS_NS;
}

// The info code of `p` from the mode in its status buffer.
static uint16_t info_from_mode(const FTSENT *p) {
    const mode_t mode = p->fts_statp->st_mode;
    if (S_ISDIR(mode))
        return p->fts_level > 0 && is_dot_or_dot_dot(p->fts_name) ? FTS_DOT : FTS_D;
    if (S_ISLNK(mode))
        return FTS_SL;
    if (S_ISREG(mode))
        return FTS_F;
    return FTS_DEFAULT;
}

uint16_t classify_entry(WalkHandle *sp, FTSENT *p, bool follow) {
    struct stat *sb = p->fts_statp;
    p->fts_flags &= ~FTS_TYPEONLY;
    if (p->fts_level == 0 && fts_isset(sp, FTS_COMFOLLOW))
        follow = true;
    const int dir_fd = entry_dir_fd(sp, p);
    if (fts_isset(sp, FTS_LOGICAL) || follow) {
        if (fstatat(dir_fd, p->fts_accpath, sb, 0) != 0) {
            // A link whose target does not exist, or passes through a file that is
            // not a directory, leads nowhere: it has its own status.
            if ((errno == ENOENT || errno == ENOTDIR) &&
                fstatat(dir_fd, p->fts_accpath, sb, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = 0;
                return FTS_SLNONE;
            }
            return status_failed(p);
        }
    } else if (fstatat(dir_fd, p->fts_accpath, sb, AT_SYMLINK_NOFOLLOW) != 0) {
        return status_failed(p);
    }
    return info_from_mode(p);
}

// Whether the records of the directory `dir` (read through `fd`) give the identity of
// the subdirectories they name: that depends on its file system.
static bool records_identify(WalkHandle *sp, const FTSENT *dir, int fd) {
    return records_identify_directories(&sp->fts_record_identity, dir->fts_statp->st_dev, fd);
}

// Under FTS_NOSTAT, on a file system whose records are known to give the identity of
// directories, a directory opened without crossing a mount point is on its parent's
// device, and its inode is the one its record gave: that is all the walk needs of its
// status. False when it is a mount point, the system cannot tell, or the file system
// does not keep to that rule.
static bool open_type_only(WalkHandle *sp, FTSENT *p, int *fd) {
    if (!fts_isset(sp, FTS_NOSTAT) || !records_identify(sp, p->fts_parent, entry_dir_fd(sp, p)))
        return false;
    const ino_t ino = p->fts_statp->st_ino; // from the record
    *fd = open_directory_on_same_mount(sp, entry_dir_fd(sp, p), p->fts_accpath);
    if (*fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == EPERM))
        return false;
    if (*fd >= 0) {
        memset(p->fts_statp, 0, sizeof *p->fts_statp);
        p->fts_statp->st_dev = p->fts_parent->fts_statp->st_dev;
        p->fts_statp->st_ino = ino;
        p->fts_statp->st_mode = S_IFDIR;
        p->fts_flags |= FTS_TYPEONLY;
    }
    return true;
}

// Under FTS_NOSTAT, below the start point, the identity of the directory open on `fd`
// without a status read (a directory's identity does not change): FTS_TYPEONLY.
static bool examine_identity_only(const WalkHandle *sp, FTSENT *p, int fd) {
    if (!fts_isset(sp, FTS_NOSTAT) || p->fts_level == 0 || !identity_without_sync(fd, p->fts_statp))
        return false;
    p->fts_flags |= FTS_TYPEONLY;
    return true;
}

uint16_t examine_directory(WalkHandle *sp, FTSENT *p) {
    // Whatever stops the open (no permission, a name that is now a link or not a
    // directory, no descriptor left) is found out, and reported, by name.
    int fd = -1;
    if (!open_type_only(sp, p, &fd)) {
        fd = open_directory_at(sp, entry_dir_fd(sp, p), p->fts_accpath, true);
        if (fd >= 0 && !examine_identity_only(sp, p, fd) && fstat(fd, p->fts_statp) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return classify_entry(sp, p, false);
    const uint16_t info = info_from_mode(p);
    if (info == FTS_D) {
        release_examined_fd(sp);
        sp->fts_examined_fd = fd;
    } else {
        close(fd);
    }
    return info;
}

void close_examined_fd(WalkHandle *sp) {
    sp->fts_peeked = 0;
    if (sp->fts_examined_fd >= 0) {
        close(sp->fts_examined_fd);
        sp->fts_examined_fd = -1;
    }
    if (sp->fts_examined_job != nullptr) {
        read_ahead_drop(sp->fts_read_ahead, sp->fts_examined_job);
        sp->fts_examined_job = nullptr;
    }
}

// Whether `name` in `dir_fd` is now the directory open on `fd`, whose status is then
// in *st: read from the system, not as it knew it already (the root of a FUSE mount
// has its inode number only once asked).
static bool name_leads_to(int dir_fd, const char *name, int fd, struct stat *st) {
    struct stat now;
    return fstat(fd, st) == 0 && fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == st->st_dev && now.st_ino == st->st_ino;
}

// The status and descriptor of the directory `p` from the job read ahead under its
// name; false when there is none or it is not the directory the record names. A job
// read before the tree last changed is left in *stale, its descriptor closed.
static bool examine_read_ahead(WalkHandle *sp, FTSENT *p, ReadAheadJob **stale) {
    *stale = nullptr;
    if (sp->fts_read_ahead == nullptr)
        return false;
    int fd;
    ReadAheadJob *job =
        read_ahead_claim(sp->fts_read_ahead, p->fts_level, p->fts_name, entry_dir_fd(sp, p), &fd);
    if (job == nullptr)
        return false;
    if (!read_ahead_current(sp->fts_read_ahead, job)) {
        close(fd);
        *stale = job;
        return false;
    }
    // Where records give the identity of directories, the record's inode is the
    // directory's unless something is mounted on it, or it was replaced since: the
    // job is then of use only if its name still leads to the directory it read.
    // Elsewhere the status read ahead is the examination.
    const struct stat *st = read_ahead_status(job);
    struct stat checked;
    bool replaced = false;
    if (st->st_ino != p->fts_statp->st_ino &&
        records_identify(sp, p->fts_parent, entry_dir_fd(sp, p))) {
        replaced = !name_leads_to(entry_dir_fd(sp, p), p->fts_accpath, fd, &checked);
        st = &checked;
    }
    if (!replaced && !sp->fts_statuses_at_visit)
        *p->fts_statp = *st;
    if (replaced || (sp->fts_statuses_at_visit &&
                     (fstat(fd, p->fts_statp) != 0 || !S_ISDIR(p->fts_statp->st_mode)))) {
        close(fd);
        read_ahead_drop(sp->fts_read_ahead, job);
        return false;
    }
    if (fts_isset(sp, FTS_NOSTAT) && !sp->fts_statuses_at_visit)
        p->fts_flags |= FTS_TYPEONLY; // the status read ahead is its identity only
    else
        p->fts_flags &= ~FTS_TYPEONLY;
    release_examined_fd(sp);
    sp->fts_examined_fd = fd;
    sp->fts_examined_job = job;
    return true;
}

// Whether `job` read the directory of p's status (its device and inode).
static bool job_read_directory_of(const ReadAheadJob *job, const FTSENT *p) {
    const struct stat *st = read_ahead_status(job);
    return st->st_dev == p->fts_statp->st_dev && st->st_ino == p->fts_statp->st_ino;
}

uint16_t examine_opened_directory(WalkHandle *sp, FTSENT *p) {
    ReadAheadJob *stale;
    if (examine_read_ahead(sp, p, &stale))
        return FTS_D;
    const uint16_t info = examine_directory(sp, p);
    if (stale == nullptr)
        return info;
    // Examined by name after a change, as without threads: its listing is read again,
    // but the jobs of its subdirectories may be of use, read through a descriptor of
    // that same directory.
    if (info == FTS_D && sp->fts_examined_fd >= 0 && job_read_directory_of(stale, p))
        sp->fts_examined_job = stale;
    else
        read_ahead_drop(sp->fts_read_ahead, stale);
    return info;
}

// ---- directory records ----

// Records are read with getdents64 straight into the walk's buffer: one pass, and
// no status call of its own (which a directory stream would make when opened).

// The walk's buffer for records, made when first needed; false when memory runs out.
static bool have_directory_buffer(WalkHandle *sp) {
    if (sp->fts_dirbuf == nullptr) {
        sp->fts_dirbuf = static_cast<char *>(malloc(DIRECTORY_BUFFER_SIZE));
        if (sp->fts_dirbuf == nullptr)
            return false;
        sp->fts_dirbuf_size = DIRECTORY_BUFFER_SIZE;
    }
    return true;
}

// Whether the records name anything but "." and "..".
static bool records_name_an_entry(const char *records, size_t size) {
    for (size_t pos = 0; pos < size; pos += record_at(records, pos)->d_reclen)
        if (!is_dot_or_dot_dot(record_at(records, pos)->d_name))
            return true;
    return false;
}

int examined_has_names(WalkHandle *sp) {
    if (sp->fts_examined_job != nullptr) {
        if (!read_ahead_current(sp->fts_read_ahead, sp->fts_examined_job))
            return -2;
        const PrefetchedListing listing = read_ahead_claimed_listing(sp->fts_examined_job);
        if (records_name_an_entry(listing.records, listing.size))
            return 1;
        return listing.partial ? -2 : 0;
    }
    const int fd = sp->fts_examined_fd;
    if (fd < 0 || !have_directory_buffer(sp))
        return -2;
    // The records are read as the walk reads them, into its buffer, and kept there
    // for it: the directory is read once.
    for (;;) {
        if (records_name_an_entry(sp->fts_dirbuf, sp->fts_peeked))
            return 1;
        const size_t room = sp->fts_dirbuf_size - sp->fts_peeked;
        if (room < SMALLEST_READ)
            return -2;
        const ssize_t n = getdents64(fd, sp->fts_dirbuf + sp->fts_peeked, room);
        if (n <= 0)
            return n < 0 ? -1 : 0;
        sp->fts_peeked += static_cast<size_t>(n);
    }
}

// ---- the path buffer ----

// Makes room for `need` bytes: the buffer grows by what the new path needs and a
// margin, so that long paths cost few moves. False with errno on failure.
static bool grow_path_buffer(WalkHandle *sp, size_t need, size_t namelen, size_t dirlen) {
    if (need <= sp->fts_pathlen)
        return true;
    size_t size;
    if (__builtin_add_overflow(sp->fts_pathlen, namelen, &size) ||
        __builtin_add_overflow(size, dirlen + 2 + PATH_BUFFER_STEP, &size)) {
        errno = ENAMETOOLONG;
        return false;
    }
    char *path = static_cast<char *>(realloc(sp->fts_path, size));
    if (path == nullptr)
        return false;
    sp->fts_path = path;
    sp->fts_pathlen = size;
    return true;
}

// An access name is either the entry's own name or the path buffer.
static void repoint(FTSENT *p, char *path) {
    p->fts_path = path;
    if (p->fts_accpath != p->fts_name)
        p->fts_accpath = path;
}

// After the path buffer moved: every live entry points into the new one. They are
// the new entries, and from the deepest entry on the walk's path up, each entry and
// its later siblings.
static void repoint_live_entries(FTSENT *list, FTSENT *deepest, char *path) {
    for (FTSENT *p = list; p != nullptr; p = p->fts_link)
        repoint(p, path);
    for (FTSENT *up = deepest; up != nullptr; up = up->fts_parent)
        for (FTSENT *p = up; p != nullptr; p = p->fts_link)
            repoint(p, path);
}

static void free_list(FTSENT *list) {
    while (list != nullptr) {
        FTSENT *next = list->fts_link;
        free_entry(list);
        list = next;
    }
}

// ---- reading ----

// How the entries of one directory are made.
struct Listing {
    FTSENT *dir;
    size_t dirlen; // of its path, without a trailing "/"
    bool nochdir;
    bool seedot;
    bool type_suffices;    // a type from the record spares a status call
    bool open_directories; // directories are opened to be examined
};

static Listing listing_of(const WalkHandle *sp, FTSENT *dir) {
    Listing l;
    l.dir = dir;
    l.dirlen = dir->fts_pathlen;
    if (l.dirlen > 0 && sp->fts_path[l.dirlen - 1] == '/')
        l.dirlen--;
    l.nochdir = fts_isset(sp, FTS_NOCHDIR);
    l.seedot = fts_isset(sp, FTS_SEEDOT);
    l.type_suffices =
        fts_isset(sp, FTS_NOSTAT) && fts_isset(sp, FTS_PHYSICAL) && !fts_isset(sp, FTS_LOGICAL);
    // Opened to be examined: directories that are read without following links,
    // unless they are skipped anyway or may lie on another file system, which must
    // not be opened under FTS_XDEV (opening an automount point mounts it).
    l.open_directories = !l.nochdir && fts_isset(sp, FTS_PHYSICAL) && !fts_isset(sp, FTS_LOGICAL) &&
                         !fts_isset(sp, FTS_XDEV) && dir->fts_level + 1 < sp->fts_skip_level;
    return l;
}

static bool wanted(const Listing &l, const struct dirent64 *d) {
    return l.seedot || !is_dot_or_dot_dot(d->d_name);
}

// The entry of the record `d`, made in `memory`.
// Whether the entry of the record `d` needs its status: all do unless the record's
// type is enough.
static bool status_needed(const Listing &l, const struct dirent64 *d) {
    const bool known_non_dir = d->d_type != DT_UNKNOWN && d->d_type != DT_DIR;
    return !(l.type_suffices && known_non_dir);
}

// The entry of the record `d`, made in `memory` (with a status buffer if `status`).
static FTSENT *make_entry(WalkHandle *sp, const Listing &l, const struct dirent64 *d,
                          size_t namelen, bool status, char *memory) {
    FTSENT *p = make_entry_in_block(sp, memory, d->d_name, namelen, status);
    p->fts_level = l.dir->fts_level + 1;
    p->fts_parent = l.dir;
    p->fts_pathlen = l.dirlen + 1 + namelen;
    p->fts_accpath = l.nochdir ? sp->fts_path : p->fts_name;
    p->fts_info = FTS_NSOK;
    p->fts_type = d->d_type != DT_UNKNOWN ? static_cast<uint16_t>(DTTOIF(d->d_type)) : 0;
    if (status && l.open_directories && d->d_type == DT_DIR) {
        p->fts_statp->st_size = STATUS_REQUIRED_OPEN;
        p->fts_statp->st_ino = d->d_ino; // what the open may be able to confirm
    } else if (status) {
        p->fts_statp->st_size = STATUS_REQUIRED;
    }
    return p;
}

// The entries of one batch of `size` bytes of records, appended at **tail, carved
// from one block; `statuses`, when not null, are those read ahead for the records,
// one each. False with errno when the walk cannot go on.
static bool add_batch(WalkHandle *sp, const Listing &l, const char *records, size_t size,
                      const EntryStatus *statuses, FTSENT ***tail) {
    // A record's length bounds its name's: room enough without measuring the names.
    size_t room = 0;
    size_t index = 0;
    for (size_t pos = 0; pos < size; pos += record_at(records, pos)->d_reclen, index++) {
        const struct dirent64 *d = record_at(records, pos);
        const bool known = statuses != nullptr && statuses[index].kind != ENTRY_STATUS_NONE;
        if (wanted(l, d))
            room += entry_size(d->d_reclen - offsetof(struct dirent64, d_name),
                               known || status_needed(l, d));
    }
    if (room == 0)
        return true;
    char *memory = alloc_entry_block(sp, l.dir, room);
    if (memory == nullptr)
        return false;
    index = 0;
    for (size_t pos = 0; pos < size; pos += record_at(records, pos)->d_reclen, index++) {
        const struct dirent64 *d = record_at(records, pos);
        if (!wanted(l, d))
            continue;
        const size_t namelen = strlen(d->d_name);
        size_t need;
        if (__builtin_add_overflow(l.dirlen + 2, namelen, &need)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (!grow_path_buffer(sp, need, namelen, l.dirlen))
            return false;
        const EntryStatus *known = statuses != nullptr && statuses[index].kind != ENTRY_STATUS_NONE
                                       ? &statuses[index]
                                       : nullptr;
        const bool status = known != nullptr || status_needed(l, d);
        FTSENT *p = make_entry(sp, l, d, namelen, status, memory);
        if (known != nullptr) {
            // Read ahead as classify_entry reads it.
            *p->fts_statp = known->st;
            p->fts_info =
                known->kind == ENTRY_STATUS_DANGLING ? uint16_t{FTS_SLNONE} : info_from_mode(p);
        }
        memory += entry_size(namelen, status);
        **tail = p;
        *tail = &p->fts_link;
    }
    return true;
}

// Makes the entries of the listing read ahead for `dir`, if there is one: false when
// there is none. *more: whether records are left to read from its descriptor.
static bool add_listing_read_ahead(WalkHandle *sp, const Listing &l, int fd, FTSENT ***tail,
                                   bool *ok, bool *more) {
    PrefetchedListing listing;
    bool stale;
    if (sp->fts_read_ahead == nullptr)
        return false;
    if (!read_ahead_listing(sp->fts_read_ahead, l.dir->fts_level, &listing, &stale)) {
        // Read before a change to the tree: the walk reads the directory from its
        // start, as it would have without threads.
        if (!stale || lseek(fd, 0, SEEK_SET) == 0)
            return false;
        l.dir->fts_errno = errno; // as a failed read: what was read is all there is
        *ok = true;
        *more = false;
        return true;
    }
    *ok = add_batch(sp, l, listing.records, listing.size, listing.statuses, tail);
    const int saved = errno;
    read_ahead_listing_done(sp->fts_read_ahead, l.dir->fts_level);
    errno = saved;
    *more = listing.partial;
    return true;
}

// Reads records of the directory `dir` from `fd` into new entries at **tail: one
// batch with at least one entry, or all of them when `whole`. Returns whether records
// are left; a read error of the directory itself is kept in its fts_errno (and ends
// the reading). False in *ok, with errno, when the walk cannot go on (memory, a path
// too long to represent).
static bool read_records(WalkHandle *sp, FTSENT *dir, int fd, bool whole, FTSENT ***tail,
                         bool *ok) {
    *ok = true;
    if (!have_directory_buffer(sp)) {
        *ok = false;
        return false;
    }
    const Listing l = listing_of(sp, dir);
    FTSENT **start = *tail;
    bool more;
    if (add_listing_read_ahead(sp, l, fd, tail, ok, &more)) {
        if (!*ok || !more)
            return false;
        if (!whole && *tail != start)
            return true;
    }
    if (sp->fts_peeked > 0) {
        // Read from its descriptor before the walk came to read it.
        const size_t size = sp->fts_peeked;
        sp->fts_peeked = 0;
        if (!add_batch(sp, l, sp->fts_dirbuf, size, nullptr, tail)) {
            *ok = false;
            return false;
        }
        if (!whole && *tail != start)
            return true;
    }
    if (sp->fts_read_ahead != nullptr && read_ahead_end_known(sp->fts_read_ahead, dir->fts_level))
        return false;
    for (;;) {
        const ssize_t n = getdents64(fd, sp->fts_dirbuf, sp->fts_dirbuf_size);
        if (n <= 0) {
            if (n < 0)
                dir->fts_errno = errno;
            return false;
        }
        if (!add_batch(sp, l, sp->fts_dirbuf, static_cast<size_t>(n), nullptr, tail)) {
            *ok = false;
            return false;
        }
        if (!whole && *tail != start)
            return true;
    }
}

// Reads entries of `dir` from `fd` as read_records does, into *list, keeping the
// entries on the path valid if the path buffer moves. On failure the entries read
// are freed and the walk is stopped.
static bool read_entries(WalkHandle *sp, FTSENT *dir, int fd, bool whole, FTSENT **list,
                         bool *more) {
    char *old_path = sp->fts_path;
    FTSENT **tail = list;
    bool ok;
    *more = read_records(sp, dir, fd, whole, &tail, &ok);
    const int saved = errno;
    if (sp->fts_path != old_path)
        repoint_live_entries(ok ? *list : nullptr, sp->fts_cur, sp->fts_path);
    if (!ok) {
        free_list(*list);
        *list = nullptr;
        dir->fts_info = FTS_ERR;
        stop_walk(sp, dir, saved);
    }
    return ok;
}

// Under FTS_NOSTAT|FTS_PHYSICAL a directory with a link count of 2 has no
// subdirectories; otherwise any directory may have some. `fd` is the directory's,
// for its link count when its status was not read.
static bool may_have_subdirectories(const WalkHandle *sp, const FTSENT *dir, int fd) {
    if (!fts_isset(sp, FTS_NOSTAT) || !fts_isset(sp, FTS_PHYSICAL))
        return true;
    if (dir->fts_flags & FTS_TYPEONLY) {
        struct stat sb;
        const int saved = errno;
        const bool known = fstat(fd, &sb) == 0;
        errno = saved;
        return !known || sb.st_nlink != (fts_isset(sp, FTS_SEEDOT) ? 0 : 2);
    }
    const nlink_t bare = fts_isset(sp, FTS_SEEDOT) ? 0 : 2;
    return dir->fts_statp->st_nlink != bare;
}

// The descriptor of the directory `dir` read ahead, which becomes the one the walk
// holds at its level: -1 when there is none, or it is not the directory examined. A
// job of that directory read before the tree last changed is left in *stale, its
// descriptor closed: the walk opens the directory by name.
static int descriptor_read_ahead(WalkHandle *sp, FTSENT *dir, ReadAheadJob **stale) {
    ReadAhead *ra = sp->fts_read_ahead;
    int fd;
    ReadAheadJob *job =
        read_ahead_claim(ra, dir->fts_level, dir->fts_name, entry_dir_fd(sp, dir), &fd);
    if (job != nullptr && !read_ahead_current(ra, job)) {
        close(fd);
        fd = -1;
        *stale = job;
        job = nullptr;
    } else if (job != nullptr && !same_status_identity(read_ahead_status(job), dir)) {
        close(fd);
        fd = -1;
        read_ahead_drop(ra, job);
        job = nullptr;
    }
    read_ahead_enter(ra, dir->fts_level, job);
    return fd;
}

// The descriptor to read the current directory `dir` with: the one it was examined
// through, else one opened by its name, checked against its status. -1 when it cannot
// be read, with its info and fts_errno set.
static int descriptor_to_read(WalkHandle *sp, FTSENT *dir) {
    int fd = sp->fts_examined_fd;
    ReadAheadJob *job = sp->fts_examined_job;
    sp->fts_examined_fd = -1;
    sp->fts_examined_job = nullptr;
    if (fd >= 0) {
        if (sp->fts_read_ahead != nullptr)
            read_ahead_enter(sp->fts_read_ahead, dir->fts_level, job);
        return fd;
    }
    ReadAheadJob *stale = nullptr;
    if (sp->fts_read_ahead != nullptr) {
        fd = descriptor_read_ahead(sp, dir, &stale);
        if (fd >= 0)
            return fd;
    }
    fd = open_directory_at(sp, entry_dir_fd(sp, dir), dir->fts_accpath, false);
    const int saved = errno;
    if (stale != nullptr) {
        // Its subdirectories' jobs may be of use if it read the directory examined,
        // and that is what the name leads to now.
        if (fd >= 0 && job_read_directory_of(stale, dir) && is_same_directory(fd, dir))
            read_ahead_enter(sp->fts_read_ahead, dir->fts_level, stale);
        else
            read_ahead_drop(sp->fts_read_ahead, stale);
    }
    errno = saved;
    if (fd < 0) {
        dir->fts_errno = errno;
        dir->fts_info = FTS_DNR;
        return -1;
    }
    if (!is_same_directory(fd, dir)) {
        // Replaced since it was examined: what is there now is not read.
        if (may_have_subdirectories(sp, dir, fd))
            dir->fts_errno = errno;
        dir->fts_flags |= FTS_DONTCHDIR;
        close(fd);
        dir->fts_info = FTS_DP;
        return -1;
    }
    return fd;
}

FTSENT *read_directory(WalkHandle *sp) {
    FTSENT *dir = sp->fts_cur;
    const int fd = descriptor_to_read(sp, dir);
    if (fd < 0)
        return nullptr;
    if (!directory_searchable(sp->fts_search_granted, fd)) {
        // Its names can be listed but not reached: whatever it holds goes unvisited,
        // subdirectories or not, and that is reported.
        dir->fts_errno = errno;
        dir->fts_flags |= FTS_DONTCHDIR;
        sp->fts_peeked = 0;
        close(fd);
        dir->fts_info = FTS_DP;
        return nullptr;
    }
    // Held directories are read a batch at a time; the others whole, since their
    // descriptor, and with it the position, is given up when the walk goes below.
    const bool nochdir = fts_isset(sp, FTS_NOCHDIR);
    const bool whole = nochdir || dir->fts_level >= sp->fts_held_levels;
    FTSENT *list = nullptr;
    bool more = false;
    if (!read_entries(sp, dir, fd, whole, &list, &more)) {
        close(fd);
        return nullptr;
    }
    if (list == nullptr || nochdir) {
        close_directory_fd(sp, fd);
        if (list == nullptr)
            dir->fts_info = FTS_DP;
        return list;
    }
    hold_directory_fd(sp, dir, fd, more);
    return list;
}

FTSENT *read_next_batch(WalkHandle *sp, FTSENT *dir) {
    const int fd = sp->fts_held_fds[dir->fts_level];
    FTSENT *list = nullptr;
    bool more = false;
    if (!read_entries(sp, dir, fd, false, &list, &more))
        return nullptr;
    sp->fts_unread[dir->fts_level] = more;
    return list;
}

bool read_rest_of_directory(WalkHandle *sp, FTSENT *dir, FTSENT *last) {
    const int fd = sp->fts_held_fds[dir->fts_level];
    FTSENT *list = nullptr;
    bool more = false;
    if (!read_entries(sp, dir, fd, true, &list, &more))
        return false;
    last->fts_link = list;
    sp->fts_unread[dir->fts_level] = false;
    return true;
}
