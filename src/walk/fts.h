// The tree walker: one handle per start point, entries returned in pre-order and
// post-order. It never changes the working directory: each entry's access name is
// relative to the descriptor in fts_cwd_fd (AT_FDCWD for a start point).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

enum : int {
    FTS_COMFOLLOW = 0x001,
    FTS_LOGICAL = 0x002,
    FTS_NOCHDIR = 0x004,
    FTS_NOSTAT = 0x008,
    FTS_PHYSICAL = 0x010,
    FTS_SEEDOT = 0x020,
    FTS_XDEV = 0x040,
    FTS_CWDFD = 0x200,
    FTS_OPTIONMASK = 0x7ff, // every flag fts_open accepts
};

// The flags every search of the program starts from (the link policy and -xdev are
// added to them).
constexpr int DEFAULT_WALK_FLAGS = FTS_NOSTAT;

enum : uint16_t {
    FTS_D = 1,
    FTS_DC = 2,
    FTS_DEFAULT = 3,
    FTS_DNR = 4,
    FTS_DOT = 5,
    FTS_DP = 6,
    FTS_ERR = 7,
    FTS_F = 8,
    FTS_INIT = 9,
    FTS_NS = 10,
    FTS_NSOK = 11,
    FTS_SL = 12,
    FTS_SLNONE = 13,
    FTS_W = 14,
};

enum : uint16_t { FTS_AGAIN = 1, FTS_FOLLOW = 2, FTS_NOINSTR = 3, FTS_SKIP = 4 };
enum : uint16_t {
    // A directory the walk did not go into: its names could not be searched, or it
    // was replaced since it was examined.
    FTS_DONTCHDIR = 0x01,
    // fts_symfd is open. Never set by this walker: a directory reached through a
    // followed link is opened by its name like any other, and checked.
    FTS_SYMFOLLOW = 0x02,
    // A directory whose status buffer holds only its type, device and inode: under
    // FTS_NOSTAT it was opened without crossing a mount point, which tells those
    // without a status call, or they were taken from what the system knew of it
    // (statx without a sync). The rest of its status is not read.
    FTS_TYPEONLY = 0x04,
    // A directory the walk reached by following a symbolic link (any under
    // FTS_LOGICAL, a start point under FTS_COMFOLLOW): the entry is the link, its
    // status the target's.
    FTS_FOLLOWED = 0x08,
    // An entry whose path from its start point passes through a followed link: an
    // ancestor is FTS_FOLLOWED.
    FTS_BEYONDLINK = 0x10,
};

struct FTSENT {
    FTSENT *fts_cycle;
    FTSENT *fts_parent;
    FTSENT *fts_link;
    long fts_number;
    void *fts_pointer;
    char *fts_accpath;
    char *fts_path;
    int fts_errno;
    int fts_symfd; // -1: see FTS_SYMFOLLOW
    size_t fts_pathlen;
    ptrdiff_t fts_level;
    size_t fts_namelen;
    uint16_t fts_info;
    uint16_t fts_flags;
    uint16_t fts_instr;
    // The file-type bits (S_IFMT) the directory record gave, 0 when it gave none.
    uint16_t fts_type;
    // The status buffer, allocated with the entry behind its name; null for an entry
    // returned as FTS_NSOK whose status the walk does not need.
    struct stat *fts_statp;
    char fts_name[1]; // allocated with the entry, NUL-terminated
};

struct CycleSet;

// The walker's own fields follow these in its private record (walk/fts_private.h).
struct FTS {
    FTSENT *fts_cur;
    char *fts_path;
    size_t fts_pathlen; // size of the path buffer
    int fts_rfd;        // -1: the working directory never changes, nothing to go back to
    int fts_cwd_fd;
    dev_t fts_dev;
    int fts_options;
    int (*fts_compar)(const FTSENT **, const FTSENT **); // null: no sorting (see fts_open)
    CycleSet *fts_cycle_set;
};

// Prepares a walk of the null-terminated list `argv`; null with errno on failure
// (EINVAL for bad flags, ENOENT for an empty start point). This walker neither sorts
// (`compar` must be null) nor keeps its position as a descriptor (FTS_CWDFD, unless
// cancelled by FTS_LOGICAL): both are refused with EINVAL.
FTS *fts_open(char *const *argv, int options, int (*compar)(const FTSENT **, const FTSENT **));
// The next entry; null with errno 0 at the end, or with errno set once the walk stopped.
FTSENT *fts_read(FTS *sp);
// Records an instruction for `p`, acted on by the next fts_read; 1 with EINVAL if unknown.
int fts_set(FTS *sp, FTSENT *p, int instr);
// Directories at `level` and deeper are returned before and after their contents
// without being read, as if skipped with FTS_SKIP, and are never opened (as the
// depth limit of -maxdepth wants). No limit unless this is called before the first
// fts_read.
void fts_limit_depth(FTS *sp, ptrdiff_t level);
// Reads directories ahead of the walk in `threads` threads (none below 2), more up to
// `threads_at_most` while the readings wait on the storage (walk/thread_count.h), with
// every entry's status when `statuses`; the entries returned and their order are as
// without. Fewer threads when descriptors or the address space are short. With
// `statuses_at_visit`, no status read ahead is used: each is read as it is when its
// entry is returned, as without threads (for a run that deletes files, whose tests
// must see them as they are then). With `may_skip`, the walk may be told to skip a
// directory it returned (FTS_SKIP): nothing below one is read before the walk enters
// it. With `may_stop`, it may stop before its end. With either, no mount point is
// crossed ahead of the walk, for it may never enter one (and an automount point would
// be mounted). With `changes`, a count that whatever else may change the tree (a
// command) moves on when it starts and when it ends, nothing read before the count
// last moved is used: the walk reads it again, and what it visits and sees is what it
// would without threads (a directory's status read ahead is used when no change began
// since its reading; the statuses of its entries are read by the walk as it returns
// them). To be called before the first fts_read, after fts_limit_depth.
void fts_read_ahead(FTS *sp, int threads, int threads_at_most, bool statuses,
                    bool statuses_at_visit, bool may_skip, bool may_stop,
                    const std::atomic<uint64_t> *changes);
// Stops the threads reading ahead, if any, at once: the walk reads for itself from now.
void fts_halt_read_ahead(FTS *sp);
struct ReadAheadReport;
// What the threads reading ahead did (walk/readahead.h); false when there are none.
bool fts_read_ahead_report(FTS *sp, ReadAheadReport *report);
// Frees the walk and closes every descriptor it holds; 0.
int fts_close(FTS *sp);

// Whether the directory the walk returned last, in pre-order, has entries other than
// "." and "..", found from the records the walk reads it with (read now if need be,
// and kept for it): 1 or 0; -1 with errno when they cannot be read. -2 when the walk
// has no records of it at hand (the directory is not open, or not the entry returned
// last): the caller finds out by itself.
int fts_entry_has_names(FTS *sp);

// After fts_read returned null with errno set because the walk was stopped (it could
// not return to a directory, ran out of memory, met a path it cannot represent):
// the path of the directory where it stopped, valid until fts_close; "" otherwise.
const char *fts_stop_path(const FTS *sp);
