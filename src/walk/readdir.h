// Reading a directory into new walker entries (a batch of records at a time for a
// held directory), and reading an entry's status to give it its info code.
#pragma once

#include <cstdint>

#include "walk/fts_private.h"

enum : size_t {
    // The walk reads a directory's records this many bytes at a time.
    DIRECTORY_BUFFER_SIZE = 64 * 1024,
};

// Reads the directory of the current entry: the first of its entries, linked in
// directory order, or null (none, or failure: see the entry's info and fts_errno,
// and FTS_STOP). With entries, fts_cwd_fd is the directory's descriptor; a held
// directory yields its first batch of entries only.
FTSENT *read_directory(WalkHandle *sp);
// The next batch of entries of `dir`, a held directory on the path whose entries so
// far are all done and freed, or null (no more, or failure as read_directory).
FTSENT *read_next_batch(WalkHandle *sp, FTSENT *dir);
// Reads what is left of the held directory `dir` behind its entries so far, whose
// last is `last`, and appends it there. False with errno when the walk cannot go on.
bool read_rest_of_directory(WalkHandle *sp, FTSENT *dir, FTSENT *last);

// Reads the status of `p` (following a link if `follow`, under FTS_LOGICAL, or for a
// start point under FTS_COMFOLLOW) and returns its info code.
uint16_t classify_entry(WalkHandle *sp, FTSENT *p, bool follow);
// Reads the status of `p`, which its directory's record says is a directory, through
// a descriptor opened on it (without following a link); a directory keeps it in
// fts_examined_fd. When it cannot be opened, its status is read as classify_entry
// does. Returns the info code.
uint16_t examine_directory(WalkHandle *sp, FTSENT *p);
// Closes the descriptor kept in fts_examined_fd, if any, and drops the job read
// ahead for its directory.
void close_examined_fd(WalkHandle *sp);
inline void release_examined_fd(WalkHandle *sp) {
    if (sp->fts_examined_fd >= 0 || sp->fts_examined_job != nullptr)
        close_examined_fd(sp);
}
// For the directory `p`, whose record says it is one: its status and descriptor
// from the directory read ahead under its name, when that is the directory the
// record names and was read since the tree last changed; else as examine_directory
// (keeping a job read before the change, when the name still leads to its directory,
// for its subdirectories). Returns the info code.
uint16_t examine_opened_directory(WalkHandle *sp, FTSENT *p);
// fts_entry_has_names for the current entry, a directory in pre-order.
int examined_has_names(WalkHandle *sp);
