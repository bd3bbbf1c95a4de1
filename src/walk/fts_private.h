// What the walker's own files share: the handle, entry creation, opening directories
// and keeping their descriptors, stopping the walk. Reading a directory and an entry's
// status are in walk/readdir.h.
#pragma once

#include <cstddef>
#include <cstring>

#include "walk/fs_identity.h"
#include "walk/fts.h"

// Private flags of fts_options.
enum : int {
    FTS_STOP = 0x2000, // the walk has stopped for good
};

// Private flags of fts_flags.
enum : uint16_t {
    FTS_OWNSTAT = 0x4000, // fts_statp was allocated on its own
    FTS_INBLOCK = 0x8000, // carved from a block of a directory's entries
};

struct EntryBlock;
struct ReadAhead;
struct ReadAheadJob;

// The handle fts_open returns: the public record, then the walker's own fields.
//
// The walk never changes the working directory. fts_cwd_fd is the descriptor of the
// directory whose entries are being returned (AT_FDCWD for a start point, and for
// every entry under FTS_NOCHDIR, whose access names are then full paths); each
// entry's access name is relative to it.
struct WalkHandle : FTS {
    char *fts_dirbuf; // buffer for reading directory records, kept for the whole walk
    size_t fts_dirbuf_size;
    int fts_stop_errno; // the reason of a stopped walk (FTS_STOP)
    // The directories on the path at levels below fts_held_levels keep their
    // descriptor while their entries are walked: fts_held_fds[level], or -1. Their
    // records are read a batch at a time, the next batch when the walk has passed
    // the last entry of the one before; fts_unread[level] says whether any are left.
    // fts_open sets the number of levels from the descriptors free; it may be
    // lowered before the first fts_read, and is lowered when descriptors run out.
    int *fts_held_fds;
    bool *fts_unread;
    ptrdiff_t fts_held_levels;
    // Deeper directories are read whole, and only the one whose entries are being
    // returned keeps its descriptor, here (or -1); the walk comes back up from
    // them through a "..", checked against the parent's status.
    int fts_deep_fd;
    ptrdiff_t fts_deep_level; // the level of that directory
    // A directory that its parent's records say is a directory is examined by opening
    // it and reading the descriptor's status; the descriptor of the current entry is
    // kept here to read it (-1 when there is none).
    int fts_examined_fd;
    // Records already read from fts_examined_fd, before the walk reads the directory
    // (fts_entry_has_names): the first fts_peeked bytes of fts_dirbuf, the walk's
    // first batch of it. 0 when there are none.
    size_t fts_peeked;
    // Directories at this level or deeper are not read (fts_limit_depth): they are
    // examined by name, never opened. No limit by default.
    ptrdiff_t fts_skip_level;
    // Whether the search permission of directories goes without asking (the
    // process has the privilege that overrides it).
    bool fts_search_granted;
    // Whether directories can be opened refusing to cross a mount point (openat2).
    bool fts_same_mount_open;
    // The entries read from the directory being walked at each level are carved
    // from blocks, one per batch of records, freed together when the walk is done
    // with them.
    EntryBlock **fts_entry_blocks;
    size_t fts_entry_block_levels;
    // The descriptors that were free when the walk began.
    size_t fts_free_fds;
    // Threads reading directories ahead (fts_read_ahead), or null. A directory
    // examined through a descriptor they opened keeps their job here, with the
    // descriptor in fts_examined_fd, until it is read.
    ReadAhead *fts_read_ahead;
    ReadAheadJob *fts_examined_job;
    // The file systems met whose directory records give their subdirectories'
    // identity, and those whose subdirectories must be examined by a status call.
    RecordIdentityCache fts_record_identity;
    // The status of a directory examined through a descriptor read ahead is read from
    // it then, not taken from the thread (fts_read_ahead's statuses_at_visit).
    bool fts_statuses_at_visit;
};

inline WalkHandle *walk_handle(FTS *sp) {
    return static_cast<WalkHandle *>(sp);
}

// Kept in st_size of an FTS_NSOK entry, whose status has not been read: it is read
// before the entry is returned, through a descriptor opened on it for a directory
// whose record says so. An FTS_NSOK entry that does not need its status has no
// status buffer at all.
enum : off_t { STATUS_REQUIRED = 2, STATUS_REQUIRED_OPEN = 3 };

inline bool fts_isset(const WalkHandle *sp, int flag) {
    return (sp->fts_options & flag) != 0;
}

// An entry named `name` (not necessarily NUL-terminated), with its fields cleared;
// null when memory runs out. Its status buffer is left unset.
FTSENT *alloc_entry(WalkHandle *sp, const char *name, size_t namelen);
// Frees `p`; an entry carved from a block goes with its block.
void free_entry(FTSENT *p);

// An entry is laid out as the record, its name, then its status buffer if it has one.
// (Defined here, since reading a directory makes one for every record.)
inline size_t name_room(size_t namelen) {
    const size_t size = offsetof(FTSENT, fts_name) + namelen + 1;
    return (size + alignof(FTSENT) - 1) / alignof(FTSENT) * alignof(FTSENT);
}
static_assert(alignof(struct stat) <= alignof(FTSENT));

// The room an entry with a name of `namelen` characters takes in a block, with or
// without a status buffer.
inline size_t entry_size(size_t namelen, bool with_status) {
    return name_room(namelen) + (with_status ? sizeof(struct stat) : 0);
}

// Makes `p`, entry_size(namelen, with_status) bytes, the entry named `name` (not
// necessarily NUL-terminated), its fields cleared.
inline void init_entry(WalkHandle *sp, FTSENT *p, const char *name, size_t namelen,
                       bool with_status) {
    p->fts_statp =
        with_status
            ? reinterpret_cast<struct stat *>(reinterpret_cast<char *>(p) + name_room(namelen))
            : nullptr;
    memcpy(p->fts_name, name, namelen);
    p->fts_name[namelen] = '\0';
    p->fts_namelen = namelen;
    p->fts_cycle = nullptr;
    p->fts_parent = nullptr;
    p->fts_link = nullptr;
    p->fts_number = 0;
    p->fts_pointer = nullptr;
    p->fts_accpath = p->fts_name;
    p->fts_path = sp->fts_path;
    p->fts_errno = 0;
    p->fts_symfd = -1;
    p->fts_pathlen = 0;
    p->fts_level = 0;
    p->fts_info = 0;
    p->fts_flags = 0;
    p->fts_instr = FTS_NOINSTR;
    p->fts_type = 0;
}

// `size` bytes for entries read from the directory `dir`, kept until
// free_entry_blocks; null when memory runs out.
char *alloc_entry_block(WalkHandle *sp, const FTSENT *dir, size_t size);
// An entry named `name` made in `memory`, entry_size(namelen, with_status) bytes of
// a block.
inline FTSENT *make_entry_in_block(WalkHandle *sp, char *memory, const char *name, size_t namelen,
                                   bool with_status) {
    FTSENT *p = reinterpret_cast<FTSENT *>(memory);
    init_entry(sp, p, name, namelen, with_status);
    p->fts_flags = FTS_INBLOCK;
    return p;
}
// Frees the blocks of the entries read from `dir`, which are all gone.
void free_entry_blocks(WalkHandle *sp, const FTSENT *dir);

// Opens the directory `name` relative to `dir_fd` read-only, never on descriptors 0
// to 2; with `nofollow` a final symbolic link is not followed. When descriptors run
// out, held ones are given back, deepest first. -1 with errno on failure.
int open_directory_at(WalkHandle *sp, int dir_fd, const char *name, bool nofollow);
// As open_directory_at without following a final link, but failing with EXDEV when
// `name` is a mount point (or, where the system cannot tell, with ENOSYS).
int open_directory_on_same_mount(WalkHandle *sp, int dir_fd, const char *name);
// Closes `fd`, a directory's descriptor the walk is done with (in a reading thread,
// if there are any: closing a directory costs).
void close_directory_fd(WalkHandle *sp, int fd);
// The descriptor that the access name of `p` is relative to: fts_cwd_fd, or
// AT_FDCWD for a start point.
int entry_dir_fd(const WalkHandle *sp, const FTSENT *p);
// Whether `fd` is the directory (device and inode) of p's status; false with ENOENT
// when it was replaced since p was examined, or with errno when fstat fails.
bool is_same_directory(int fd, const FTSENT *p);
// Whether `sb` is the status of the directory (device and inode) of p's status;
// false with ENOENT when not.
bool same_status_identity(const struct stat *sb, const FTSENT *p);
// Makes `fd`, the descriptor of `dir`, the one its entries are reached through: held
// for its level (`unread` when records are left to read), or for a deeper directory,
// the one deep descriptor (closing the one before, of its parent).
void hold_directory_fd(WalkHandle *sp, const FTSENT *dir, int fd, bool unread);
// The descriptor of `dir`, on the walk's path; -1 if it has none now.
int directory_fd(const WalkHandle *sp, const FTSENT *dir);
// Leaves the directory `dir`, whose entries are done: closes its descriptor and
// makes its parent's current again (reopened through a checked "..", if it was not
// held). False with errno when the parent cannot be reached.
bool leave_to_parent(WalkHandle *sp, FTSENT *dir);

// Stops the walk for good in the directory `dir` (whose path is in the path buffer)
// for the reason `err`; errno is set to it.
void stop_walk(WalkHandle *sp, const FTSENT *dir, int err);
