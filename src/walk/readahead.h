// Reading directories ahead of the walk, in threads of their own.
//
// The workers open each directory relative to the descriptor of its parent (their
// own descriptors, never the walk's), read its records with getdents64 and, when the
// walk wants every entry's status, read those too. Listings are produced in the order
// the walk will ask for them (depth first) and handed over one directory at a time:
// the walk claims a directory by its level and name, checks that the listing is of
// the directory it examined, and takes the records and the descriptor. Everything
// else (entries, messages, the expression) stays with the walk's own thread.
//
// A worker reads ahead only what the walk is certain to read: directories above the
// depth limit, on the start point's file system under `same_device`, and never one
// that is its own ancestor on the worker's path. Memory for listings not yet claimed
// and descriptors held are bounded; beyond the bounds the workers wait, and the walk
// reads for itself what it needs next. Whatever a worker cannot read (an error of
// any kind, a directory that changed) is left to the walk, which reads and reports it
// as it does without read-ahead.
//
// When something may change the tree while the walk goes on (the commands a run
// starts), the walk hands the workers a count that moves on when such a change
// begins and when it ends (odd while it goes on). A directory read at one count is of
// use to the walk only while the count is the same (read_ahead_current): what was read
// before, or while a command ran, is read again, by the walk when it has come to it,
// by the workers beyond. The workers begin nothing while the count is odd, read of a
// directory only the walk's first batch of records, and rest altogether while changes
// come every few directories (nothing they read would last until the walk came to it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

struct ReadAhead;
struct ReadAheadJob;

struct ReadAheadSettings {
    int threads;         // to begin with
    int threads_at_most; // more are started while the readings wait (thread_count.h)
    bool follow_links;   // every symbolic link is followed
    bool follow_start;   // the start point is followed if it is a link
    bool same_device;    // stay on the start point's file system
    bool statuses;       // read the status of every entry
    // The walk needs only the type, device and inode of a directory read ahead: those
    // are taken as the system knows them, without a sync (no round trip on FUSE, NFS).
    bool identity_only;
    bool search_granted;  // the process may search any directory
    ptrdiff_t skip_level; // directories this deep or deeper are not read
    size_t descriptors;   // the most descriptors held at once
    size_t memory;        // the most bytes of listings held for the walk
    // When the walk may not enter a directory it examined (-prune): at most this many
    // directories are read by the workers and not yet come to by the walk (0: no
    // bound), so that a skipped subtree costs no more than that many readings.
    size_t window;
    // The walk may stop before it comes to a directory (-quit) or skip one it
    // examined (-prune): no mount point is crossed, for an automount point would be
    // mounted.
    bool own_mount_only;
    // The count of changes to the tree (see above), or null when nothing but the walk
    // itself changes it. With a count, a worker reads a directory's records with one
    // getdents64 of `first_read` bytes, what the walk's first read of it gives: the
    // rest is read by the walk, after whatever commands its first entries start.
    const std::atomic<uint64_t> *changes;
    size_t first_read;
    // The walk's own descriptor of the directory it holds at `level` on its path, or
    // -1: through a duplicate of it the workers read again, after a change, the
    // subdirectories still to come of every directory the walk is in.
    int (*walk_descriptor)(const void *walk, ptrdiff_t level);
    const void *walk;
};

// What a worker learnt of one entry's status.
enum : uint8_t {
    ENTRY_STATUS_NONE = 0,     // not read, or failed: the walk reads it
    ENTRY_STATUS_READ = 1,     // `st` holds it
    ENTRY_STATUS_DANGLING = 2, // a link whose target does not exist; `st` is its own
};
struct EntryStatus {
    uint8_t kind;
    struct stat st;
};

// The records of a directory read ahead: getdents64 records, `size` bytes, and when
// statuses were read, one per record in the same order. `partial`: the directory has
// more records, to be read from its descriptor where the worker stopped.
struct PrefetchedListing {
    const char *records;
    size_t size;
    const EntryStatus *statuses;
    bool partial;
};

// The address space `threads` workers take, with `memory` bytes of listings.
size_t read_ahead_space(int threads, size_t memory);

// Starts the workers on the start point `path` (its text as given), which the walk
// found to be a directory. Null when no thread could be started.
ReadAhead *read_ahead_start(const ReadAheadSettings &settings, const char *path);
// Stops the workers and frees everything, closing every descriptor still held.
void read_ahead_stop(ReadAhead *ra);
// Stops the workers now (their readings in progress end first); the walk may still
// claim what they read, and reads the rest itself. read_ahead_stop frees it all.
void read_ahead_halt(ReadAhead *ra);

// The listing read ahead for the directory `name` at `level` (0: the start point),
// an entry of the directory the walk holds at level - 1, through `parent_fd` (which
// the workers may duplicate to read its subdirectories again after a change). Waits
// for it if a worker is reading it, reads it on the calling thread if none has begun.
// Null when there is none (not read ahead, or a worker could not read it). The job is
// the walk's until it is entered or dropped, and so is its descriptor, in *fd: the one
// it was read through, or a duplicate sharing its position.
ReadAheadJob *read_ahead_claim(ReadAhead *ra, ptrdiff_t level, const char *name, int parent_fd,
                               int *fd);
// The status of the claimed directory, from its descriptor (only its type, device and
// inode under `identity_only`).
const struct stat *read_ahead_status(const ReadAheadJob *job);
// Whether the tree's count of changes is the one at which the reading of `job` began:
// else what it read (the directory's identity under its name, its listing and the
// statuses read with it) may no longer be so, and is not used. The job may still be
// entered, when the walk found by itself that the name leads to the same directory:
// its subdirectories are then claimed each with its own count.
bool read_ahead_current(ReadAhead *ra, ReadAheadJob *job);
// The listing of the claimed directory, before it is entered; nothing is taken.
PrefetchedListing read_ahead_claimed_listing(const ReadAheadJob *job);
// `job` (or null) becomes the directory the walk holds at `level`; what it held at
// that level and below is dropped.
void read_ahead_enter(ReadAhead *ra, ptrdiff_t level, ReadAheadJob *job);
// The calls below are the walk's alone and take no lock: what they give back is
// settled at the next claim.
//
// Drops a claimed job the walk does not enter.
void read_ahead_drop(ReadAhead *ra, ReadAheadJob *job);
// The walk is done with the directory at `level`: it and everything below is dropped.
void read_ahead_leave(ReadAhead *ra, ptrdiff_t level);
// The listing of the directory held at `level`, once: false when there is none or it
// was taken, or when it is not current (read_ahead_current), which *stale says: the
// walk then reads the directory from its start. Valid until read_ahead_listing_done.
bool read_ahead_listing(ReadAhead *ra, ptrdiff_t level, PrefetchedListing *listing, bool *stale);
// Whether the reading of the directory held at `level`, whose listing was taken, found
// no more records behind it, and nothing changed since: its descriptor is where the
// walk's own reading would have stopped, and reading on would give nothing.
bool read_ahead_end_known(ReadAhead *ra, ptrdiff_t level);
// Closes `fd`, a descriptor of the walk's, in a worker thread (soon enough).
void read_ahead_close(ReadAhead *ra, int fd);
// The walk has made its entries from the listing at `level`: its memory is given back.
void read_ahead_listing_done(ReadAhead *ra, ptrdiff_t level);

// Descriptors ran out for the walk: the workers open no more directories (the bound
// is lowered below what they hold), and those given back are closed now. Whether any
// was closed.
bool read_ahead_give_back(ReadAhead *ra);

// What the workers did so far: the directories they read, the statuses they kept for
// the walk, the most descriptors held at once (with those given back and not yet
// closed) against the bound; the directories read before a change to the tree that
// the walk met and read again; the threads started at first, the most running at once
// (not parked) and those parked now; the directories read that the walk did not take
// the listing of (skipped, or no longer the directory under that name).
struct ReadAheadReport {
    size_t directories;
    size_t statuses;
    size_t peak_descriptors;
    size_t descriptors;
    size_t read_again;
    int threads_at_start;
    int peak_threads;
    int parked_threads;
    size_t unused;
};
ReadAheadReport read_ahead_report(ReadAhead *ra);
