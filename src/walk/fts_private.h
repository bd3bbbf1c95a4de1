// What the walker's own files share: entry creation, opening and entering
// directories, stopping the walk, reading a directory and classifying an entry.
#pragma once

#include "walk/fts.h"

// Kept in st_size of an FTS_NSOK entry, whose status has not been read: it is read
// before the entry is returned, through a descriptor opened on it for a directory
// whose record says so. An FTS_NSOK entry that does not need its status has no
// status buffer at all.
enum : off_t { STATUS_REQUIRED = 2, STATUS_REQUIRED_OPEN = 3 };

inline bool fts_isset(const FTS *sp, int flag) {
    return (sp->fts_options & flag) != 0;
}

// An entry named `name` (not necessarily NUL-terminated), with its fields cleared;
// null when memory runs out. Its status buffer is left unset.
FTSENT *alloc_entry(FTS *sp, const char *name, size_t namelen);
// Frees `p`, closing the descriptor it keeps for a followed link; an entry carved
// from a block goes with its block.
void free_entry(FTSENT *p);

// The room an entry with a name of `namelen` characters takes in a block, with or
// without a status buffer.
size_t entry_size(size_t namelen, bool with_status);
// `size` bytes for entries read from the directory `dir`, kept until
// free_entry_blocks; null when memory runs out.
char *alloc_entry_block(FTS *sp, const FTSENT *dir, size_t size);
// An entry named `name` made in `memory`, entry_size(namelen, with_status) bytes of
// a block.
FTSENT *make_entry_in_block(FTS *sp, char *memory, const char *name, size_t namelen,
                            bool with_status);
// Frees the blocks of the entries read from `dir`, which are all gone.
void free_entry_blocks(FTS *sp, const FTSENT *dir);

// Opens the directory `name` read-only, never on descriptors 0 to 2; under
// FTS_PHYSICAL a final symbolic link is not followed. -1 with errno on failure.
int open_dir_for_walk(const FTS *sp, const char *name);
// Opens the directory `name` to list it, following a final symbolic link; whether it
// is the directory that was examined is checked when it is entered.
int open_dir_to_read(const char *name);

// Makes the directory of `p` the working directory, through `fd` or, when fd < 0,
// by opening `name`; fails with ENOENT unless it is the directory (device and inode)
// of p's status. Does nothing under FTS_NOCHDIR. 0, or -1 with errno.
int change_dir_verified(FTS *sp, const FTSENT *p, int fd, const char *name);
// Keeps `fd`, the descriptor `dir` was entered with, for coming back to it from its
// subdirectories; closes it when dir is too deep for that.
void hold_directory_fd(FTS *sp, const FTSENT *dir, int fd);
// Closes the descriptor held for the directory `dir`, if any.
void release_directory_fd(FTS *sp, const FTSENT *dir);
// Back to the directory the walk started in (nothing under FTS_NOCHDIR); false with errno.
bool return_to_start_dir(const FTS *sp);
// Leaves the directory of `dir` for the one that contains it; false with errno.
bool leave_to_parent(FTS *sp, FTSENT *dir);

// Stops the walk for good in the directory `dir` (whose path is in the path buffer)
// for the reason `err`; errno is set to it.
void stop_walk(FTS *sp, const FTSENT *dir, int err);

// Reads the directory of the current entry: the first of its entries, linked in
// directory order, or null (none, or failure: see the entry's info and fts_errno,
// and FTS_STOP). With entries, the working directory is the directory read.
FTSENT *read_directory(FTS *sp);

// Reads the status of `p` (following a link if `follow`, under FTS_LOGICAL, or for a
// start point under FTS_COMFOLLOW) and returns its info code.
uint16_t classify_entry(FTS *sp, FTSENT *p, bool follow);
// Reads the status of `p`, which its directory's record says is a directory, through
// a descriptor opened on it (without following a link); a directory keeps it in
// fts_examined_fd. When it cannot be opened, its status is read as classify_entry
// does. Returns the info code.
uint16_t examine_directory(FTS *sp, FTSENT *p);
// Closes the descriptor kept in fts_examined_fd, if any.
void release_examined_fd(FTS *sp);
