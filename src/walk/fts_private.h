// What the walker's own files share: entry creation, opening and entering
// directories, stopping the walk, reading a directory and classifying an entry.
#pragma once

#include <cstddef>

#include "walk/fts.h"

// Private flags of fts_options.
enum : int {
    FTS_NAMEONLY = 0x1000,
    FTS_STOP = 0x2000, // the walk has stopped for good
};

// Private flags of fts_flags.
enum : uint16_t {
    FTS_OWNSTAT = 0x4000, // fts_statp was allocated on its own
    FTS_INBLOCK = 0x8000, // carved from a block of a directory's entries
};

struct EntryBlock;

// The handle fts_open returns: the public record, then the walker's own fields.
struct WalkHandle : FTS {
    char *fts_dirbuf; // buffer for reading directory records, kept for the whole walk
    size_t fts_dirbuf_size;
    int fts_stop_errno; // the reason of a stopped walk (FTS_STOP)
    // The directories on the path at levels below fts_held_levels keep the descriptor
    // they were entered with while their entries are walked, so that the walk comes
    // back up to them with fchdir; deeper ones are left through a checked "..".
    // fts_held_fds[level] is that descriptor, or -1. fts_open sets the number of
    // levels from the descriptors free; it may be lowered before the first fts_read,
    // and is lowered when descriptors run out.
    int *fts_held_fds;
    ptrdiff_t fts_held_levels;
    // A directory that its parent's records say is a directory is examined by opening
    // it and reading the descriptor's status; the descriptor of the current entry is
    // kept here to read and enter it (-1 when there is none).
    int fts_examined_fd;
    // Directories at this level or deeper are not read (fts_limit_depth): they are
    // examined by name, never opened. No limit by default.
    ptrdiff_t fts_skip_level;
    // The entries read from the directory being walked at each level are carved
    // from blocks, one per batch of records, freed together when it is finished.
    EntryBlock **fts_entry_blocks;
    size_t fts_entry_block_levels;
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
// Frees `p`, closing the descriptor it keeps for a followed link; an entry carved
// from a block goes with its block.
void free_entry(FTSENT *p);

// The room an entry with a name of `namelen` characters takes in a block, with or
// without a status buffer.
size_t entry_size(size_t namelen, bool with_status);
// `size` bytes for entries read from the directory `dir`, kept until
// free_entry_blocks; null when memory runs out.
char *alloc_entry_block(WalkHandle *sp, const FTSENT *dir, size_t size);
// An entry named `name` made in `memory`, entry_size(namelen, with_status) bytes of
// a block.
FTSENT *make_entry_in_block(WalkHandle *sp, char *memory, const char *name, size_t namelen,
                            bool with_status);
// Frees the blocks of the entries read from `dir`, which are all gone.
void free_entry_blocks(WalkHandle *sp, const FTSENT *dir);

// Opens the directory `name` read-only, never on descriptors 0 to 2; under
// FTS_PHYSICAL a final symbolic link is not followed. When descriptors run out, the
// held ones are given back, deepest first. -1 with errno on failure.
int open_dir_for_walk(WalkHandle *sp, const char *name);
// Opens the directory `name` to list it, following a final symbolic link; whether it
// is the directory that was examined is checked when it is entered.
int open_dir_to_read(WalkHandle *sp, const char *name);

// Makes the directory of `p` the working directory, through `fd` or, when fd < 0,
// by opening `name`; fails with ENOENT unless it is the directory (device and inode)
// of p's status. Does nothing under FTS_NOCHDIR. 0, or -1 with errno.
int change_dir_verified(WalkHandle *sp, const FTSENT *p, int fd, const char *name);
// Keeps `fd`, the descriptor `dir` was entered with, for coming back to it from its
// subdirectories; closes it when dir is too deep for that.
void hold_directory_fd(WalkHandle *sp, const FTSENT *dir, int fd);
// Closes the descriptor held for the directory `dir`, if any.
void release_directory_fd(WalkHandle *sp, const FTSENT *dir);
// Back to the directory the walk started in (nothing under FTS_NOCHDIR); false with errno.
bool return_to_start_dir(const WalkHandle *sp);
// Leaves the directory of `dir` for the one that contains it; false with errno.
bool leave_to_parent(WalkHandle *sp, FTSENT *dir);

// Stops the walk for good in the directory `dir` (whose path is in the path buffer)
// for the reason `err`; errno is set to it.
void stop_walk(WalkHandle *sp, const FTSENT *dir, int err);

// Reads the directory of the current entry: the first of its entries, linked in
// directory order, or null (none, or failure: see the entry's info and fts_errno,
// and FTS_STOP). With entries, the working directory is the directory read.
FTSENT *read_directory(WalkHandle *sp);

// Reads the status of `p` (following a link if `follow`, under FTS_LOGICAL, or for a
// start point under FTS_COMFOLLOW) and returns its info code.
uint16_t classify_entry(WalkHandle *sp, FTSENT *p, bool follow);
// Reads the status of `p`, which its directory's record says is a directory, through
// a descriptor opened on it (without following a link); a directory keeps it in
// fts_examined_fd. When it cannot be opened, its status is read as classify_entry
// does. Returns the info code.
uint16_t examine_directory(WalkHandle *sp, FTSENT *p);
// Closes the descriptor kept in fts_examined_fd, if any.
void release_examined_fd(WalkHandle *sp);
