// Worker threads that read directories ahead of the walk (see readahead.h).
//
// Every directory to be read is a job. A job's children are the subdirectories its
// records name, in record order, and the queue of jobs not yet begun is ordered as
// the walk will visit them (depth first: by the path of record positions from the
// start point), so that the workers always read what the walk will want soonest.
// One lock guards the queue, the counts and every job's shared fields; the reading
// itself is done outside it.
//
// A job is kept alive by references: the one who holds it (its parent's list of
// children until the walk claims it, then the walk), the queue or the thread reading
// it, and each of its children, which need its descriptor to be opened and its
// identity for the cycle check. A job's descriptor is closed as soon as nobody needs
// it: when the walk has taken it, or no longer wants the job, and no child is still
// to be opened through it.
#include "walk/readahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "text/descriptors.h"
#include "text/dot_names.h"
#include "walk/dir_fd.h"
#include "walk/thread_count.h"

namespace {

enum JobState { JOB_QUEUED, JOB_RUNNING, JOB_DONE, JOB_FAILED, JOB_DROPPED };

enum : size_t {
    FIRST_BUFFER_SIZE = 32 * 1024,
    WORKER_STACK_SIZE = 256 * 1024,
    GUARD_SIZE = 64 * 1024, // the stack's guard, and what a thread's start maps
};

enum : int {
    SPINS_FOR_LOCK = 500,
    SPINS_FOR_JOB = 20000,
    PILE_FOR_WALK = 1024,
    CLAIMS_WITHOUT_LOCK = 32,
    CLAIMS_WITHOUT_LOCK_AT_MOST = 512,
    JOBS_AT_A_TIME = 4,
    CLOSING_AT_MOST = 64,
    // Every so many claims the walk looks at how often the tree changed: more than
    // one command for so many directories, and the workers rest; they go back to work
    // when there were fewer than one for twice as many.
    CLAIMS_PER_LOOK = 64,
    CLAIMS_PER_COMMAND_AT_LEAST = 16,
};

} // namespace

struct ReadAheadJob {
    ReadAheadJob *parent;
    std::string name;
    ptrdiff_t level;
    std::vector<uint32_t> key; // record positions from the start point: the walk's order
    std::atomic<JobState> state = JOB_QUEUED; // changed under the lock
    bool dropped = false;                     // the walk will not use it (any more)
    bool fd_given = false;                    // the walk has a duplicate of the descriptor
    bool deferred = false;                    // not queued yet (see read_again_below)
    bool in_window = false; // begun by a worker, not yet come to by the walk (see window)
    int refs = 0;
    int fd = -1;
    // Children queued or being opened through fd; changed under the lock, read by the
    // walk without it.
    std::atomic<int> unopened = 0;
    struct stat st = {};
    char *records = nullptr;
    size_t records_size = 0;
    EntryStatus *statuses = nullptr;
    bool partial = false;
    bool listing_taken = false;
    size_t accounted = 0; // bytes of the listing counted against the memory bound
    size_t cost = 0;      // bytes of the job itself counted, from publish to its deletion
    std::vector<ReadAheadJob *> children;
    size_t cursor = 0; // children before it are claimed or dropped
    // The tree's count of changes when its reading began (set before it leaves
    // JOB_QUEUED); whether the walk has counted it as read before a change.
    uint64_t changes_seen = 0;
    bool counted_stale = false;
    bool end_known = false;           // its reading found the end of its records (see read_records)
    uint64_t children_checked_at = 0; // the count when its children were (see read_again_below)
};

namespace {

// For a heap whose top is the first in the walk's order.
struct LaterInWalk {
    bool operator()(const ReadAheadJob *a, const ReadAheadJob *b) const { return b->key < a->key; }
};

// What reading one directory gave, before it is published under the lock.
struct ReadResult {
    bool ok = false;
    int fd = -1;
    struct stat st = {};
    char *records = nullptr;
    size_t records_size = 0;
    EntryStatus *statuses = nullptr; // one for each record, when read
    size_t status_count = 0;
    bool partial = false;
    bool end_known = false;
    std::vector<ReadAheadJob *> children; // made here, linked in when published
};

// A reader's buffer for records, kept from one directory to the next: reading into
// a fresh large allocation each time would map and unmap memory, which threads
// contend for.
struct RecordBuffer {
    char *data = nullptr;
    size_t size = 0;
    ~RecordBuffer() { free(data); }
};

} // namespace

struct ReadAhead {
    ReadAheadSettings settings;
    std::string start_path;
    std::mutex lock;
    std::condition_variable work;    // workers wait here for a job they may take
    std::condition_variable done;    // the walk waits here for a job being read
    std::condition_variable rest;    // parked workers wait here to be needed again
    std::condition_variable started; // read_ahead_halt waits here for threads being started
    // Jobs not yet begun, a heap in the walk's order; a job begun by the walk or
    // dropped stays in it until it comes to the top.
    std::vector<ReadAheadJob *> queue;
    size_t queued = 0; // of those, the ones still to begin
    // What is given back under the lock but done after it: descriptors to close,
    // memory to free, jobs to delete.
    std::vector<int> to_close;
    std::vector<void *> to_free;
    std::vector<ReadAheadJob *> to_delete;
    std::vector<pthread_t> workers; // room for threads_at_most, made at the start
    pthread_attr_t attr;            // for every worker
    bool attr_made = false;
    int threads_at_start = 0; // started by read_ahead_start
    int threads_at_most = 0;  // lowered when a thread cannot be had
    int running = 0;          // workers not parked, with those being started
    int starting = 0;         // being started (not in `workers` yet)
    int parked = 0;
    int unparks = 0; // parked workers asked back and not yet gone
    int peak_running = 0;
    bool stopping = false;
    bool full = false;         // the bounds were reached (see check_room)
    int idle = 0;              // workers waiting for a job
    bool walk_waiting = false; // the walk waits for a job being read
    size_t wakes = 0;          // workers to wake once the lock is released
    bool wake_walk = false;    // and the walk
    size_t memory_held = 0;
    size_t descriptors_held = 0; // including those being opened
    size_t peak_descriptors = 0; // the most held at once, with those still to close
    size_t directories_read = 0; // by the workers
    size_t unused = 0;           // of those, dropped before the walk took their listing
    size_t statuses_read = 0;    // kept for the walk
    size_t first_bound = 0;      // settings.descriptors as the walk began
    size_t ahead = 0;            // jobs in the window (settings.window)
    dev_t start_dev = 0;         // set once the start point is read
    ReadAheadJob *root = nullptr;
    // The walk's own: the directory it holds at each level, and what it gave back
    // since it last took the lock (see settle_walk).
    std::vector<ReadAheadJob *> held;
    std::vector<ReadAheadJob *> spent;
    std::vector<ReadAheadJob *> unwanted;
    std::vector<int> closing; // the walk's descriptors it is done with
    // Descriptors taken over without the lock (read by the workers under it, for the
    // peak).
    std::atomic<size_t> taken = 0;
    int claims_unsettled = 0; // claims made without the lock since settle_walk
    size_t left_window = 0;   // of those, jobs that were in the window
    RecordBuffer walk_buffer; // for the directories the walk reads itself
    size_t read_again = 0;    // jobs the walk met that were read before a change
    uint64_t changes_met = 0; // the count of changes when the walk last saw it move
    // Whether the workers rest, the tree changing too often for what they read to
    // last (see keep_up_with_changes); the claims and the count of changes since
    // that was last decided.
    bool resting = false;
    int window_claims = 0;
    uint64_t window_start = 0;
};

namespace {

// ---- reading one directory (no lock held) ----

int open_job(const ReadAhead *ra, const ReadAheadJob *job) {
    const ReadAheadSettings &s = ra->settings;
    if (job->level == 0)
        return open_directory_below(AT_FDCWD, ra->start_path.c_str(), false, false);
    return open_directory_below(job->parent->fd, job->name.c_str(), !s.follow_links,
                                s.same_device || s.own_mount_only);
}

bool same_identity(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory `st` is one of the job's ancestors: a loop, not to be read.
bool on_own_path(const ReadAheadJob *job, const struct stat &st) {
    for (const ReadAheadJob *a = job->parent; a != nullptr; a = a->parent)
        if (same_identity(a->st, st))
            return true;
    return false;
}

// Reads the records of `fd` into r, up to the bound for one directory (then partial);
// when the tree may change, only what the walk's first read of it would give.
bool read_records(const ReadAhead *ra, int fd, RecordBuffer *buffer, ReadResult *r) {
    const size_t first_read = ra->settings.changes != nullptr ? ra->settings.first_read : 0;
    if (buffer->data == nullptr) {
        const size_t size =
            std::max({ra->settings.memory / 8, size_t{FIRST_BUFFER_SIZE}, first_read});
        buffer->data = static_cast<char *>(malloc(size));
        if (buffer->data == nullptr)
            return false;
        buffer->size = size;
    }
    size_t used = 0;
    for (;;) {
        if (buffer->size - used < SMALLEST_READ) {
            r->partial = true;
            break;
        }
        const size_t room = first_read > 0 ? first_read : buffer->size - used;
        const ssize_t n = getdents64(fd, buffer->data + used, room);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
        if (first_read > 0) {
            // The walk reads on from where this read stopped. When it left room, the
            // directory probably ended there: that is found out, and the position
            // put back where it was.
            r->partial = true;
            const off_t after = first_read - used >= SMALLEST_READ ? lseek(fd, 0, SEEK_CUR) : -1;
            if (after < 0 || buffer->size - used < first_read)
                break;
            const ssize_t more = getdents64(fd, buffer->data + used, first_read);
            if (lseek(fd, after, SEEK_SET) != after)
                return false;
            r->end_known = more == 0;
            break;
        }
    }
    r->records = static_cast<char *>(malloc(std::max<size_t>(used, 1)));
    if (r->records == nullptr)
        return false;
    memcpy(r->records, buffer->data, used);
    r->records_size = used;
    return true;
}

// The status of `name` in `fd` as the walk reads it: following links everywhere, a
// link that leads nowhere (no target, or a file that is not a directory on the way)
// has its own.
uint8_t entry_status(const ReadAhead *ra, int fd, const char *name, struct stat *st) {
    if (!ra->settings.follow_links)
        return fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? ENTRY_STATUS_READ
                                                               : ENTRY_STATUS_NONE;
    if (fstatat(fd, name, st, 0) == 0)
        return ENTRY_STATUS_READ;
    if ((errno == ENOENT || errno == ENOTDIR) && fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW) == 0)
        return ENTRY_STATUS_DANGLING;
    return ENTRY_STATUS_NONE;
}

// The job of the subdirectory `name`, the record at `index` of the directory of `job`.
ReadAheadJob *new_child(const ReadAheadJob *job, const char *name, uint32_t index) {
    ReadAheadJob *child = new ReadAheadJob;
    child->parent = const_cast<ReadAheadJob *>(job);
    child->name = name;
    child->level = job->level + 1;
    child->key.reserve(job->key.size() + 1);
    child->key = job->key;
    child->key.push_back(index);
    child->refs = 2; // its holder (the parent's list) and the queue
    return child;
}

// Goes through the records: the statuses the walk wants, and the subdirectories.
bool examine_records(const ReadAhead *ra, const ReadAheadJob *job, bool children, ReadResult *r) {
    const ReadAheadSettings &s = ra->settings;
    size_t count = 0;
    for (size_t pos = 0; pos < r->records_size; pos += record_at(r->records, pos)->d_reclen)
        count++;
    if (s.statuses && count > 0) {
        r->statuses = static_cast<EntryStatus *>(calloc(count, sizeof *r->statuses));
        if (r->statuses == nullptr)
            return false;
        r->status_count = count;
    }
    const bool children_read = children && job->level + 1 < s.skip_level;
    uint32_t index = 0;
    for (size_t pos = 0; pos < r->records_size;
         pos += record_at(r->records, pos)->d_reclen, index++) {
        const struct dirent64 *d = record_at(r->records, pos);
        if (is_dot_or_dot_dot(d->d_name))
            continue;
        const bool need_status =
            s.statuses || d->d_type == DT_UNKNOWN || (d->d_type == DT_LNK && s.follow_links);
        bool directory = d->d_type == DT_DIR;
        if (need_status) {
            EntryStatus local;
            EntryStatus *e = r->statuses != nullptr ? &r->statuses[index] : &local;
            e->kind = entry_status(ra, r->fd, d->d_name, &e->st);
            if (e->kind == ENTRY_STATUS_READ) {
                directory = S_ISDIR(e->st.st_mode);
                if (s.same_device && e->st.st_dev != ra->start_dev && job->level > 0)
                    directory = false;
            } else if (e->kind == ENTRY_STATUS_DANGLING) {
                directory = false;
            }
        }
        if (directory && children_read)
            r->children.push_back(new_child(job, d->d_name, index));
    }
    return true;
}

void free_result(ReadResult *r) {
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
    free(r->records);
    free(r->statuses);
    r->records = nullptr;
    r->statuses = nullptr;
    r->status_count = 0;
    for (ReadAheadJob *child : r->children)
        delete child;
    r->children.clear();
    r->ok = false;
}

// The status of the directory open on `fd`, or under `identity_only` its type, device
// and inode as the system knows them already (the open has just looked it up).
bool directory_status(const ReadAhead *ra, int fd, struct stat *st) {
    return (ra->settings.identity_only && identity_without_sync(fd, st)) || fstat(fd, st) == 0;
}

// With `children`, the subdirectories become jobs, to be read through the descriptor.
ReadResult read_job(const ReadAhead *ra, const ReadAheadJob *job, RecordBuffer *buffer,
                    bool children = true) {
    ReadResult r;
    r.fd = open_job(ra, job);
    if (r.fd < 0)
        return r;
    if (!directory_status(ra, r.fd, &r.st) || !S_ISDIR(r.st.st_mode) || on_own_path(job, r.st) ||
        (ra->settings.same_device && job->level > 0 && r.st.st_dev != ra->start_dev) ||
        !directory_searchable(ra->settings.search_granted, r.fd)) {
        free_result(&r);
        return r;
    }
    bool read = false;
    try {
        read = read_records(ra, r.fd, buffer, &r) && examine_records(ra, job, children, &r);
    } catch (const std::bad_alloc &) {
        // Memory ran out for the jobs of its subdirectories: the walk reads it.
    }
    if (!read) {
        free_result(&r);
        return r;
    }
    r.ok = true;
    return r;
}

// The memory a job takes, counted against the bound while it is queued or held.
size_t job_cost(const ReadAheadJob *job) {
    return sizeof *job + job->name.capacity() + job->key.capacity() * sizeof job->key[0];
}

// ---- what is given back ----
//
// Lists of what is done later, out of the lock or at the next one; when memory for
// the list runs out, it is done at once.

void drop_job(ReadAhead *ra, ReadAheadJob *job);
void free_listing(ReadAhead *ra, ReadAheadJob *job);

// Puts `item` on `list`, or, when memory for the list runs out, does `now` to it.
template <typename T, typename Now> void later_or_now(std::vector<T> &list, T item, Now now) {
    try {
        list.push_back(item);
    } catch (const std::bad_alloc &) {
        now(item);
    }
}

// Lock held.
void give_back_fd(ReadAhead *ra, int fd) {
    later_or_now(ra->to_close, fd, close);
}

void give_back_memory(ReadAhead *ra, void *memory) {
    later_or_now(ra->to_free, memory, free);
}

void give_back_job(ReadAhead *ra, ReadAheadJob *job) {
    later_or_now(ra->to_delete, job, [](ReadAheadJob *j) { delete j; });
}

// The walk's, without the lock (taken when memory runs out).
void not_wanted(ReadAhead *ra, ReadAheadJob *job) {
    later_or_now(ra->unwanted, job, [ra](ReadAheadJob *j) {
        std::lock_guard<std::mutex> guard(ra->lock);
        drop_job(ra, j);
    });
}

void listing_spent(ReadAhead *ra, ReadAheadJob *job) {
    later_or_now(ra->spent, job, [ra](ReadAheadJob *j) {
        std::lock_guard<std::mutex> guard(ra->lock);
        free_listing(ra, j);
    });
}

void close_later(ReadAhead *ra, int fd) {
    later_or_now(ra->closing, fd, close);
}

// ---- jobs and references (lock held) ----

// Wakes up to `count` idle workers, if they may begin a job: once the lock is
// released (a wake-up is a system call, too long to hold the lock for).
void wake_workers(ReadAhead *ra, size_t count) {
    if (ra->full || ra->resting)
        return;
    ra->wakes = std::min(ra->wakes + count, static_cast<size_t>(ra->idle));
}

// Releases the lock and makes the wake-ups decided under it.
void unlock_and_wake(ReadAhead *ra, std::unique_lock<std::mutex> &guard) {
    const size_t wakes = ra->wakes;
    const bool walk = ra->wake_walk;
    ra->wakes = 0;
    ra->wake_walk = false;
    guard.unlock();
    for (size_t k = 0; k < wakes; k++)
        ra->work.notify_one();
    if (walk)
        ra->done.notify_one();
}

// Makes the wake-ups decided so far before the calling thread waits itself.
void wake_before_waiting(ReadAhead *ra, std::unique_lock<std::mutex> &guard) {
    if (ra->wakes > 0 || ra->wake_walk) {
        unlock_and_wake(ra, guard);
        guard.lock();
    }
}

// The most descriptors the walk keeps to be closed by the workers (read_ahead_close),
// and the most of its own it leaves among those to close (release_outside).
size_t closing_room(const ReadAhead *ra) {
    return std::min<size_t>(CLOSING_AT_MOST, ra->settings.descriptors / 8);
}

// The descriptors counted against the bound: those of jobs (read, being read, or
// waiting for the walk to claim them), those given back and not yet closed, and the
// room the walk's own descriptors to close may take, kept by it and then among those.
size_t descriptors_counted(const ReadAhead *ra) {
    return ra->descriptors_held + ra->to_close.size() + 2 * closing_room(ra);
}

// The descriptors taken over by the walk without the lock are its own already.
void note_peak(ReadAhead *ra, size_t walk_closing) {
    const size_t held = ra->descriptors_held - ra->taken.load(std::memory_order_relaxed) +
                        ra->to_close.size() + walk_closing;
    ra->peak_descriptors = std::max(ra->peak_descriptors, held);
}

// Once the bounds were reached, the workers wait until the walk has taken a good part
// of what they read (rather than waking for each directory it takes).
void check_room(ReadAhead *ra) {
    if (ra->full && ra->memory_held <= ra->settings.memory / 4 * 3 &&
        descriptors_counted(ra) <= ra->settings.descriptors / 4 * 3 &&
        ra->ahead <= ra->settings.window / 4 * 3) {
        ra->full = false;
        wake_workers(ra, ra->queued);
    }
}

void close_job_fd(ReadAhead *ra, ReadAheadJob *job) {
    if (job->fd >= 0) {
        give_back_fd(ra, job->fd);
        job->fd = -1;
        ra->descriptors_held--;
        check_room(ra);
    }
}

void maybe_close_fd(ReadAhead *ra, ReadAheadJob *job) {
    if (job->unopened == 0 && (job->dropped || job->fd_given))
        close_job_fd(ra, job);
}

void free_listing(ReadAhead *ra, ReadAheadJob *job) {
    if (job->records != nullptr)
        give_back_memory(ra, job->records);
    if (job->statuses != nullptr)
        give_back_memory(ra, job->statuses);
    job->records = nullptr;
    job->statuses = nullptr;
    ra->memory_held -= job->accounted;
    job->accounted = 0;
    check_room(ra);
}

void drop_job(ReadAhead *ra, ReadAheadJob *job);

// Gives up one reference to `job`; the last frees it, and gives up its own reference
// to its parent (in a loop: a chain of parents may be long).
void unref(ReadAhead *ra, ReadAheadJob *job) {
    while (job != nullptr && --job->refs == 0) {
        close_job_fd(ra, job);
        free_listing(ra, job);
        ReadAheadJob *parent = job->parent;
        ra->memory_held -= job->cost;
        job->cost = 0;
        give_back_job(ra, job);
        job = parent;
    }
}

// One child of `parent` will not be opened through its descriptor after all, or
// has been.
void child_opened(ReadAhead *ra, ReadAheadJob *parent) {
    if (parent == nullptr)
        return;
    parent->unopened--;
    maybe_close_fd(ra, parent);
}

// The walk has come to `job`, or will not: it leaves the window.
void leave_window(ReadAhead *ra, ReadAheadJob *job) {
    if (job->in_window) {
        job->in_window = false;
        ra->ahead--;
        check_room(ra);
    }
}

// The holder of `job` no longer wants it: it is taken off the queue, or its
// listing is discarded when read, and its children are dropped with it. The
// holder's reference is given up.
void drop_job(ReadAhead *ra, ReadAheadJob *job) {
    std::vector<ReadAheadJob *> pending = {job};
    while (!pending.empty()) {
        ReadAheadJob *j = pending.back();
        pending.pop_back();
        j->dropped = true;
        leave_window(ra, j);
        if (j->state == JOB_QUEUED && j->deferred) {
            j->state = JOB_DROPPED;
            child_opened(ra, j->parent);
            unref(ra, j); // the queue's, which it never joined
        } else if (j->state == JOB_QUEUED) {
            j->state = JOB_DROPPED; // the queue's reference goes when it comes to the top
            ra->queued--;
            child_opened(ra, j->parent);
        }
        if (j->state == JOB_DONE) {
            if (!j->listing_taken)
                ra->unused++;
            for (size_t k = j->cursor; k < j->children.size(); k++)
                pending.push_back(j->children[k]);
            j->cursor = j->children.size();
            free_listing(ra, j);
            maybe_close_fd(ra, j);
        }
        unref(ra, j); // the holder's
    }
}

// The subdirectories of `job` still to be read and not yet queued join the queue.
void queue_children(ReadAhead *ra, ReadAheadJob *job) {
    try {
        ra->queue.reserve(ra->queue.size() + job->children.size() - job->cursor);
    } catch (const std::bad_alloc &) {
        return; // those left deferred are read by the walk
    }
    size_t count = 0;
    for (size_t k = job->cursor; k < job->children.size(); k++) {
        ReadAheadJob *child = job->children[k];
        if (child->state != JOB_QUEUED || !child->deferred)
            continue;
        child->deferred = false;
        ra->queue.push_back(child);
        std::push_heap(ra->queue.begin(), ra->queue.end(), LaterInWalk());
        count++;
    }
    ra->queued += count;
    wake_workers(ra, count);
}

// Makes what a reading gave part of `job`, whose reader's reference is given up.
void publish(ReadAhead *ra, ReadAheadJob *job, ReadResult *r) {
    child_opened(ra, job->parent);
    ra->descriptors_held--; // counted when the reading began
    bool room = true;
    try {
        ra->queue.reserve(ra->queue.size() + r->children.size());
    } catch (const std::bad_alloc &) {
        room = false;
    }
    if (!r->ok || job->dropped || !room) {
        free_result(r);
        job->state = JOB_FAILED;
    } else {
        job->fd = r->fd;
        ra->descriptors_held++;
        job->st = r->st;
        if (job->level == 0)
            ra->start_dev = r->st.st_dev;
        job->records = r->records;
        job->records_size = r->records_size;
        job->statuses = r->statuses;
        job->partial = r->partial;
        job->end_known = r->end_known;
        job->children_checked_at = job->changes_seen;
        job->accounted = r->records_size + r->status_count * sizeof(EntryStatus);
        ra->memory_held += job->accounted;
        job->children = std::move(r->children);
        r->children.clear();
        const int children = static_cast<int>(job->children.size());
        job->refs += children; // each child's own reference to its parent
        job->unopened += children;
        for (ReadAheadJob *child : job->children) {
            child->cost = job_cost(child);
            ra->memory_held += child->cost;
            child->deferred = true;
        }
        queue_children(ra, job);
        // Last: the walk may look at a job done without the lock.
        job->state = JOB_DONE;
    }
    if (ra->walk_waiting)
        ra->wake_walk = true;
    unref(ra, job); // the reader's
}

// Whether a change to the tree is under way (a command runs): what would be read now
// is read again after it, so the workers wait for the walk to come back.
bool tree_changing(const ReadAhead *ra) {
    return ra->settings.changes != nullptr &&
           (ra->settings.changes->load(std::memory_order_acquire) & 1) != 0;
}

bool may_begin(ReadAhead *ra) {
    if (ra->queued == 0 || ra->full || ra->resting || tree_changing(ra))
        return false;
    if (ra->memory_held >= ra->settings.memory ||
        descriptors_counted(ra) >= ra->settings.descriptors ||
        (ra->settings.window > 0 && ra->ahead >= ra->settings.window)) {
        ra->full = true;
        return false;
    }
    return true;
}

// Takes `job` off the queue to be read by the calling thread (the walk's own
// descriptor while it reads it, when `by_walk`).
void begin(ReadAhead *ra, ReadAheadJob *job, bool by_walk = false) {
    if (ra->settings.changes != nullptr)
        job->changes_seen = ra->settings.changes->load(std::memory_order_acquire);
    job->state = JOB_RUNNING;
    if (job->deferred) {
        job->deferred = false; // never queued: the queue's reference goes now
        job->refs--;
    } else {
        ra->queued--;
    }
    ra->descriptors_held++;
    if (by_walk)
        return;
    note_peak(ra, 0);
    if (ra->settings.window > 0) {
        job->in_window = true;
        ra->ahead++;
    }
}

// The first job in the walk's order still to begin (there is one); those above it
// that were begun or dropped meanwhile leave the heap.
ReadAheadJob *first_queued(ReadAhead *ra) {
    for (;;) {
        ReadAheadJob *top = ra->queue.front();
        if (top->state == JOB_QUEUED)
            return top;
        std::pop_heap(ra->queue.begin(), ra->queue.end(), LaterInWalk());
        ra->queue.pop_back();
        unref(ra, top); // the queue's reference
    }
}

// Takes the first job in the walk's order off the heap, to be read.
ReadAheadJob *begin_first(ReadAhead *ra) {
    ReadAheadJob *job = first_queued(ra);
    std::pop_heap(ra->queue.begin(), ra->queue.end(), LaterInWalk());
    ra->queue.pop_back();
    begin(ra, job);
    return job; // the queue's reference is now the reader's
}

// Releases the lock, then does what was given back under it. The walk leaves that to
// the workers (freeing what another thread allocated, and closing a directory,
// cost), unless they are all waiting and it has piled up. The wake-ups decided under
// the lock are made in any case: a worker that has jobs to read keeps the lock's
// other releases to itself, and on a slow file system it would read every directory
// while the others slept.
void release_outside(ReadAhead *ra, std::unique_lock<std::mutex> &guard, bool walk = false) {
    const size_t pile = ra->to_close.size() + ra->to_free.size() + ra->to_delete.size();
    const bool piled_up =
        pile >= PILE_FOR_WALK || ra->to_close.size() >= ra->settings.descriptors / 4;
    // Descriptors to close beyond the room kept for them would take the workers'
    // (or the walk's): the walk closes them itself, whoever else is busy.
    const bool too_many_open = ra->to_close.size() >= closing_room(ra);
    if (pile == 0 || (walk && !too_many_open && (!piled_up || ra->idle < ra->running))) {
        unlock_and_wake(ra, guard);
        return;
    }
    std::vector<int> fds;
    std::vector<void *> memory;
    std::vector<ReadAheadJob *> jobs;
    fds.swap(ra->to_close);
    memory.swap(ra->to_free);
    jobs.swap(ra->to_delete);
    unlock_and_wake(ra, guard);
    for (int fd : fds)
        close(fd);
    for (void *m : memory)
        free(m);
    for (ReadAheadJob *job : jobs)
        delete job;
}

// The lock is held for short moments only: a thread that finds it taken tries again
// for a while before it sleeps.
void lock_briefly(std::unique_lock<std::mutex> &guard) {
    for (int k = 0; k < SPINS_FOR_LOCK; k++) {
        if (guard.try_lock())
            return;
        __builtin_ia32_pause();
    }
    guard.lock();
}

void *run_worker(void *ra);

void note_running(ReadAhead *ra) {
    ra->peak_running = std::max(ra->peak_running, ra->running);
}

// One more worker reading: a parked one back, else a new thread, if one can be had (if
// not, the bound becomes what there is). The lock is held, and let go meanwhile.
void add_worker(ReadAhead *ra, std::unique_lock<std::mutex> &guard) {
    if (ra->parked > 0) {
        ra->parked--;
        ra->unparks++;
        ra->running++;
        note_running(ra);
        ra->rest.notify_one();
        return;
    }
    if (ra->running + ra->parked >= ra->threads_at_most)
        return;
    ra->starting++;
    ra->running++;
    unlock_and_wake(ra, guard);
    pthread_t t;
    const bool made = pthread_create(&t, ra->attr_made ? &ra->attr : nullptr, run_worker, ra) == 0;
    lock_briefly(guard);
    ra->starting--;
    if (made) {
        ra->workers.push_back(t); // within the room made at the start
        note_running(ra);
    } else {
        ra->running--;
        ra->threads_at_most = ra->running + ra->parked;
    }
    if (ra->stopping && ra->starting == 0)
        ra->started.notify_all();
}

// The calling worker waits until it is needed again, or the workers stop. The lock is
// held, and let go meanwhile.
void park(ReadAhead *ra, std::unique_lock<std::mutex> &guard) {
    ra->running--;
    ra->parked++;
    // Nothing it was to wake or to close waits for it meanwhile.
    release_outside(ra, guard);
    lock_briefly(guard);
    while (!ra->stopping && ra->unparks == 0)
        ra->rest.wait(guard);
    if (ra->unparks > 0)
        ra->unparks--; // counted as running again by the one who asked
}

ReaderCounts reader_counts(const ReadAhead *ra) {
    return {ra->running, ra->threads_at_start, ra->threads_at_most, ra->queued, ra->idle, ra->full};
}

// Whether the readings of one batch, of the kind `kind`, call for a worker more or
// fewer; `in_a_row` counts the calling worker's batches of that kind.
ThreadChange thread_change(const ReadAhead *ra, BatchKind kind, int in_a_row) {
    if (ra->stopping || ra->threads_at_most <= ra->threads_at_start)
        return THREADS_KEEP;
    return next_thread_change(kind, in_a_row, reader_counts(ra));
}

void worker(ReadAhead *ra) {
    pthread_setname_np(pthread_self(), "dirquest-read");
    RecordBuffer buffer;
    std::unique_lock<std::mutex> guard(ra->lock, std::defer_lock);
    BatchKind last_kind = BATCH_MIXED;
    int in_a_row = 0;
    lock_briefly(guard);
    for (;;) {
        while (!ra->stopping && !may_begin(ra)) {
            wake_before_waiting(ra, guard);
            if (ra->stopping || may_begin(ra))
                break;
            if (!ra->to_close.empty()) {
                // Descriptors given back count against the bound until closed: no
                // worker may wait with them open.
                release_outside(ra, guard);
                lock_briefly(guard);
                check_room(ra);
                continue;
            }
            ra->idle++;
            ra->work.wait(guard);
            ra->idle--;
        }
        if (ra->stopping)
            return;
        // A few at a time, the first ones in the walk's order: the lock is taken once
        // for them all. One at a time while readings wait: the walk (and the queueing
        // of the subdirectories) would wait for the whole batch, and the lock costs
        // nothing beside an answer that takes milliseconds.
        const size_t batch = last_kind == BATCH_WAITING ? 1 : size_t{JOBS_AT_A_TIME};
        ReadAheadJob *jobs[JOBS_AT_A_TIME];
        size_t count = 0;
        do
            jobs[count++] = begin_first(ra);
        while (count < batch && may_begin(ra));
        // Only a number that may change is worth the clocks.
        const bool measured = ra->threads_at_most > ra->threads_at_start;
        release_outside(ra, guard);
        const BatchClock before = measured ? read_batch_clock() : BatchClock{};
        ReadResult results[JOBS_AT_A_TIME];
        for (size_t k = 0; k < count; k++)
            results[k] = read_job(ra, jobs[k], &buffer);
        BatchKind kind = BATCH_MIXED;
        if (measured) {
            kind = classify_batch(before, read_batch_clock());
            in_a_row = kind == last_kind ? in_a_row + 1 : 1;
            last_kind = kind;
        }
        lock_briefly(guard);
        for (size_t k = 0; k < count; k++) {
            if (results[k].ok) {
                ra->directories_read++;
                ra->statuses_read += results[k].status_count;
            }
            publish(ra, jobs[k], &results[k]);
        }
        if (!measured)
            continue;
        switch (thread_change(ra, kind, in_a_row)) {
        case THREADS_GROW:
            // And again at the next batch that waits.
            for (int k = threads_to_add(reader_counts(ra)); k > 0 && !ra->stopping; k--)
                add_worker(ra, guard);
            break;
        case THREADS_PARK:
            in_a_row = 0;
            park(ra, guard);
            break;
        case THREADS_KEEP:
            break;
        }
    }
}

void *run_worker(void *ra) {
    worker(static_cast<ReadAhead *>(ra));
    return nullptr;
}

// What the walk gave back since it last took the lock: the listings it has made its
// entries from, then the jobs it no longer wants.
void settle_walk(ReadAhead *ra) {
    ra->descriptors_held -= ra->taken.exchange(0, std::memory_order_relaxed);
    ra->claims_unsettled = 0;
    ra->ahead -= ra->left_window;
    ra->left_window = 0;
    for (ReadAheadJob *job : ra->spent)
        free_listing(ra, job);
    ra->spent.clear();
    for (ReadAheadJob *job : ra->unwanted)
        drop_job(ra, job);
    ra->unwanted.clear();
    note_peak(ra, ra->closing.size());
    for (int fd : ra->closing)
        give_back_fd(ra, fd);
    ra->closing.clear();
}

// settle_walk, with the lock taken for it.
void settle_now(ReadAhead *ra) {
    std::unique_lock<std::mutex> guard(ra->lock, std::defer_lock);
    lock_briefly(guard);
    settle_walk(ra);
    check_room(ra);
    release_outside(ra, guard, true);
}

// The descriptor of `job` for the walk: the one it was read through, or while its
// children still need it, a duplicate sharing the position where the reading stopped.
int hand_over_descriptor(ReadAhead *ra, ReadAheadJob *job) {
    if (job->fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (job->unopened == 0) {
        const int fd = job->fd;
        job->fd = -1;
        ra->descriptors_held--;
        check_room(ra);
        return fd;
    }
    const int fd = fcntl(job->fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd >= 0)
        job->fd_given = true;
    return fd;
}

// The tree changed since the subdirectories of `parent`, a directory the walk holds,
// were last looked at: those still to come that were read (or are being read) before
// the change are to be read again. Each of those jobs gives way to a new one (its own
// subdirectories' jobs go with it, and their descriptors), opened through the
// descriptor of `parent`. When the job has none left, a duplicate of the walk's own,
// `parent_fd`; without that (-1) the new jobs wait until the walk is back in `parent`.
void read_again_below(ReadAhead *ra, ReadAheadJob *parent, int parent_fd, uint64_t now) {
    bool stale = false;
    for (size_t k = parent->cursor; k < parent->children.size(); k++) {
        ReadAheadJob *old = parent->children[k];
        const JobState begun = old->state;
        stale = stale || (begun == JOB_QUEUED && old->deferred);
        if ((begun != JOB_DONE && begun != JOB_RUNNING) || old->changes_seen == now)
            continue;
        ReadAheadJob *fresh;
        try {
            fresh = new_child(parent, old->name.c_str(), old->key.back());
        } catch (const std::bad_alloc &) {
            break; // the walk reads those left for itself
        }
        fresh->deferred = true;
        fresh->cost = job_cost(fresh);
        ra->memory_held += fresh->cost;
        parent->refs++; // the new child's own reference to its parent
        parent->unopened++;
        parent->children[k] = fresh;
        if (begun == JOB_DONE)
            ra->read_again++;
        drop_job(ra, old);
        stale = true;
    }
    if (!stale) {
        parent->children_checked_at = now;
        return;
    }
    if (parent->fd < 0 && parent_fd >= 0) {
        parent->fd = fcntl(parent_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (parent->fd >= 0) {
            parent->fd_given = true; // the walk has its own
            ra->descriptors_held++;
        }
    }
    if (parent->fd < 0)
        return; // the new jobs wait
    parent->children_checked_at = now;
    queue_children(ra, parent);
}

// The job of `name` among the children of `parent`, claimed; those passed over are
// not going to be read by the walk. Null when there is none.
ReadAheadJob *claim_child(ReadAhead *ra, ReadAheadJob *parent, const char *name) {
    for (size_t k = parent->cursor; k < parent->children.size(); k++) {
        if (parent->children[k]->name != name)
            continue;
        for (size_t skipped = parent->cursor; skipped < k; skipped++)
            not_wanted(ra, parent->children[skipped]);
        parent->cursor = k + 1;
        return parent->children[k];
    }
    return nullptr;
}

ReadAheadJob *held_at(const ReadAhead *ra, ptrdiff_t level) {
    return level >= 0 && static_cast<size_t>(level) < ra->held.size()
               ? ra->held[static_cast<size_t>(level)]
               : nullptr;
}

void drop_held_from(ReadAhead *ra, size_t level) {
    for (size_t k = ra->held.size(); k-- > level;)
        if (ra->held[k] != nullptr)
            not_wanted(ra, ra->held[k]);
    if (ra->held.size() > level)
        ra->held.resize(level);
}

} // namespace

size_t read_ahead_space(int threads, size_t memory) {
    const size_t per_thread =
        WORKER_STACK_SIZE + GUARD_SIZE + std::max<size_t>(memory / 8, FIRST_BUFFER_SIZE);
    return static_cast<size_t>(threads) * per_thread + memory;
}

ReadAhead *read_ahead_start(const ReadAheadSettings &settings, const char *path) {
    ReadAhead *ra = new ReadAhead;
    ra->settings = settings;
    ra->first_bound = settings.descriptors;
    ra->held.reserve(static_cast<size_t>(std::max<ptrdiff_t>(settings.skip_level, 0)) + 1);
    ra->start_path = path;
    ReadAheadJob *root = new ReadAheadJob;
    root->parent = nullptr;
    root->level = 0;
    root->refs = 2; // ra->root and the queue
    ra->root = root;
    ra->queue.push_back(root);
    ra->queued = 1;
    // A worker needs little stack (its buffers are on the heap): a small one leaves
    // the address space to the walk under a limit. As many as can be had.
    ra->attr_made = pthread_attr_init(&ra->attr) == 0;
    if (ra->attr_made)
        pthread_attr_setstacksize(&ra->attr, WORKER_STACK_SIZE);
    const int at_most = std::max(settings.threads, settings.threads_at_most);
    try {
        ra->workers.reserve(static_cast<size_t>(at_most));
        ra->threads_at_most = at_most;
    } catch (const std::bad_alloc &) {
        ra->workers.reserve(static_cast<size_t>(settings.threads));
        ra->threads_at_most = settings.threads;
    }
    {
        // The first workers may finish a batch before the others are started.
        std::lock_guard<std::mutex> guard(ra->lock);
        ra->threads_at_start = settings.threads;
        ra->running = settings.threads;
    }
    int started = 0;
    for (; started < settings.threads; started++) {
        pthread_t t;
        if (pthread_create(&t, ra->attr_made ? &ra->attr : nullptr, run_worker, ra) != 0)
            break;
        std::lock_guard<std::mutex> guard(ra->lock);
        ra->workers.push_back(t);
    }
    {
        std::lock_guard<std::mutex> guard(ra->lock);
        ra->threads_at_start = started;
        ra->running -= settings.threads - started;
        if (started < settings.threads)
            ra->threads_at_most = ra->running + ra->parked; // threads are short already
        note_running(ra);
    }
    if (ra->workers.empty()) {
        read_ahead_stop(ra);
        return nullptr;
    }
    return ra;
}

void read_ahead_halt(ReadAhead *ra) {
    {
        std::unique_lock<std::mutex> guard(ra->lock);
        ra->stopping = true;
        while (ra->starting > 0)
            ra->started.wait(guard);
    }
    ra->work.notify_all();
    ra->rest.notify_all();
    for (pthread_t t : ra->workers)
        pthread_join(t, nullptr);
    ra->workers.clear();
}

void read_ahead_stop(ReadAhead *ra) {
    read_ahead_halt(ra);
    {
        std::unique_lock<std::mutex> guard(ra->lock);
        drop_held_from(ra, 0);
        if (ra->root != nullptr)
            not_wanted(ra, ra->root);
        ra->root = nullptr;
        settle_walk(ra);
        // Every job left was held by one of those, and went with them; what the heap
        // still refers to goes now.
        for (ReadAheadJob *job : ra->queue)
            unref(ra, job);
        ra->queue.clear();
        release_outside(ra, guard);
    }
    if (ra->attr_made)
        pthread_attr_destroy(&ra->attr);
    delete ra;
}

// The walk's descriptor of `held`, the directory it holds at `level`, when it has one
// and the job has none left to open its subdirectories through.
int walk_descriptor(const ReadAhead *ra, const ReadAheadJob *held, size_t level) {
    const ReadAheadSettings &s = ra->settings;
    if (held->fd >= 0 || s.walk_descriptor == nullptr)
        return -1;
    return s.walk_descriptor(s.walk, static_cast<ptrdiff_t>(level));
}

// The walk's, at each claim when the tree may change, of a subdirectory of `parent`
// (null for the start point), which it holds through `parent_fd`: whether the jobs read
// ahead are of use. When commands came more often than one for
// CLAIMS_PER_COMMAND_AT_LEAST directories, nothing read ahead lasted until the walk came
// to it: the workers rest, and the walk reads alone, until they come less often. After
// a change, what was read before it is read again at once: below `parent` through its
// descriptor, below the other directories the walk holds through their jobs' own or a
// duplicate of the walk's (without either, when the walk is back in them).
bool keep_up_with_changes(ReadAhead *ra, ReadAheadJob *parent, int parent_fd) {
    const uint64_t now = ra->settings.changes->load(std::memory_order_acquire);
    bool resting = ra->resting;
    const bool look = ++ra->window_claims >= CLAIMS_PER_LOOK;
    if (look) {
        const uint64_t commands = (now - ra->window_start) / 2; // each moves it on twice
        const uint64_t claims = static_cast<uint64_t>(ra->window_claims);
        resting = commands * CLAIMS_PER_COMMAND_AT_LEAST * (ra->resting ? 2 : 1) > claims;
        ra->window_claims = 0;
        ra->window_start = now;
    }
    const bool changed = now != ra->changes_met;
    const bool stale_below = !resting && parent != nullptr && parent->state == JOB_DONE &&
                             parent->children_checked_at != now;
    // Resting, what the walk drops is given back at each look, for the workers to close:
    // a command copies every descriptor the process holds, and its start closes them.
    // The changes met while resting are seen to then too: not a lock and a wake-up for
    // each command.
    if (resting == ra->resting && (!changed || resting) && !stale_below && !(look && resting))
        return !resting;
    std::unique_lock<std::mutex> guard(ra->lock, std::defer_lock);
    lock_briefly(guard);
    settle_walk(ra);
    const bool back_to_work = ra->resting && !resting;
    ra->resting = resting;
    if (back_to_work)
        wake_workers(ra, ra->queued);
    ra->changes_met = now;
    // Resting, nothing is read again ahead of the walk: the next command would make
    // it stale before the walk came to it.
    if (changed && !resting)
        for (size_t level = 0; level < ra->held.size(); level++) {
            ReadAheadJob *held = ra->held[level];
            if (held != nullptr && held != parent && held->state == JOB_DONE)
                read_again_below(ra, held, walk_descriptor(ra, held, level), now);
        }
    if (stale_below)
        read_again_below(ra, parent, parent_fd, now);
    check_room(ra);
    // The descriptors of what was dropped are closed by a worker, not on the walk's
    // way: a change may drop as many as the workers hold.
    if (!ra->to_close.empty() && ra->idle > 0)
        ra->wakes = std::max<size_t>(ra->wakes, 1);
    unlock_and_wake(ra, guard);
    return !resting;
}

ReadAheadJob *read_ahead_claim(ReadAhead *ra, ptrdiff_t level, const char *name, int parent_fd,
                               int *fd) {
    *fd = -1;
    ReadAheadJob *parent = held_at(ra, level - 1);
    const bool reading_ahead =
        ra->settings.changes == nullptr || keep_up_with_changes(ra, parent, parent_fd);
    if (level > 0 && parent == nullptr) {
        // Below a directory the walk reads alone: what it gave back is settled all
        // the same (a dropped job may hold the descriptors of a subtree).
        if (!ra->unwanted.empty() || !ra->spent.empty())
            settle_now(ra);
        return nullptr;
    }
    ReadAheadJob *job = nullptr;
    if (level == 0) {
        job = ra->root;
        ra->root = nullptr;
    } else {
        job = claim_child(ra, parent, name);
    }
    if (job == nullptr)
        return nullptr;
    // Being read since before a change to the tree: not worth waiting for.
    if (!reading_ahead || (job->state == JOB_RUNNING && !read_ahead_current(ra, job))) {
        not_wanted(ra, job);
        return nullptr;
    }
    // Most often the job is done and no child of it is still to be opened through
    // its descriptor: nothing else will touch it, and the walk takes it without the
    // lock (what it gives back is settled every few claims).
    if (job->state == JOB_DONE && job->unopened == 0 && job->fd >= 0 &&
        ra->claims_unsettled < CLAIMS_WITHOUT_LOCK_AT_MOST) {
        if (ra->claims_unsettled >= CLAIMS_WITHOUT_LOCK) {
            // Settled when the lock is free; the walk does not wait for it yet.
            std::unique_lock<std::mutex> guard(ra->lock, std::try_to_lock);
            if (guard.owns_lock()) {
                settle_walk(ra);
                check_room(ra);
                release_outside(ra, guard, true);
            }
        }
        ra->claims_unsettled++;
        if (job->in_window) {
            job->in_window = false;
            ra->left_window++;
        }
        *fd = job->fd;
        job->fd = -1;
        ra->taken.fetch_add(1, std::memory_order_relaxed);
        return job;
    }
    std::unique_lock<std::mutex> guard(ra->lock, std::defer_lock);
    lock_briefly(guard);
    settle_walk(ra);
    leave_window(ra, job);
    check_room(ra);
    if (job->state == JOB_QUEUED) {
        // Not begun: the walk would wait for a worker to be free, so it reads it now.
        // Its subdirectories are left to the workers only if they have room: else
        // its descriptor would stay open for them, beyond the bound.
        const bool children = may_begin(ra);
        begin(ra, job, true);
        job->refs++; // the reader's, as a worker has one
        release_outside(ra, guard, true);
        ReadResult r = read_job(ra, job, &ra->walk_buffer, children);
        lock_briefly(guard);
        publish(ra, job, &r);
    }
    if (job->state == JOB_RUNNING) {
        // Usually done in a moment: worth waiting for without sleeping.
        release_outside(ra, guard, true);
        for (int k = 0; k < SPINS_FOR_JOB && job->state == JOB_RUNNING; k++)
            __builtin_ia32_pause();
        lock_briefly(guard);
        while (job->state == JOB_RUNNING) {
            wake_before_waiting(ra, guard);
            if (job->state != JOB_RUNNING)
                break;
            ra->walk_waiting = true;
            ra->done.wait(guard);
            ra->walk_waiting = false;
        }
    }
    if (job->state == JOB_FAILED || (*fd = hand_over_descriptor(ra, job)) < 0) {
        drop_job(ra, job);
        job = nullptr;
    }
    release_outside(ra, guard, true);
    return job;
}

const struct stat *read_ahead_status(const ReadAheadJob *job) {
    return &job->st;
}

bool read_ahead_current(ReadAhead *ra, ReadAheadJob *job) {
    if (ra->settings.changes == nullptr ||
        job->changes_seen == ra->settings.changes->load(std::memory_order_acquire))
        return true;
    if (!job->counted_stale) {
        job->counted_stale = true;
        ra->read_again++;
    }
    return false;
}

PrefetchedListing read_ahead_claimed_listing(const ReadAheadJob *job) {
    return {job->records, job->records_size, job->statuses, job->partial};
}

void read_ahead_drop(ReadAhead *ra, ReadAheadJob *job) {
    not_wanted(ra, job);
}

void read_ahead_enter(ReadAhead *ra, ptrdiff_t level, ReadAheadJob *job) {
    drop_held_from(ra, static_cast<size_t>(level));
    if (job == nullptr)
        return; // held_at gives none for a level past the end
    // Jobs are only as deep as skip_level, for which room was made at the start.
    ra->held.resize(static_cast<size_t>(level) + 1, nullptr);
    ra->held[static_cast<size_t>(level)] = job;
}

void read_ahead_leave(ReadAhead *ra, ptrdiff_t level) {
    drop_held_from(ra, static_cast<size_t>(level));
}

bool read_ahead_listing(ReadAhead *ra, ptrdiff_t level, PrefetchedListing *listing, bool *stale) {
    *stale = false;
    ReadAheadJob *job = held_at(ra, level);
    if (job == nullptr || job->listing_taken)
        return false;
    job->listing_taken = true;
    if (!read_ahead_current(ra, job)) {
        *stale = true;
        listing_spent(ra, job);
        return false;
    }
    *listing = read_ahead_claimed_listing(job);
    return true;
}

void read_ahead_close(ReadAhead *ra, int fd) {
    // Held back only a few at a time: the walk may leave many directories before it
    // claims the next one. While the workers rest the walk closes its own: waking one
    // for them would cost more than the close.
    if (!ra->resting && ra->closing.size() < closing_room(ra))
        close_later(ra, fd);
    else
        close(fd);
}

bool read_ahead_end_known(ReadAhead *ra, ptrdiff_t level) {
    ReadAheadJob *job = held_at(ra, level);
    return job != nullptr && job->listing_taken && job->end_known && read_ahead_current(ra, job);
}

void read_ahead_listing_done(ReadAhead *ra, ptrdiff_t level) {
    ReadAheadJob *job = held_at(ra, level);
    if (job != nullptr)
        listing_spent(ra, job);
}

bool read_ahead_give_back(ReadAhead *ra) {
    std::unique_lock<std::mutex> guard(ra->lock);
    settle_walk(ra);
    const size_t closed = ra->to_close.size();
    // No more opens: the bound becomes what is held now, or less.
    ra->settings.descriptors = std::min(ra->settings.descriptors, ra->descriptors_held / 2);
    ra->full = true;
    std::vector<int> fds;
    fds.swap(ra->to_close);
    guard.unlock();
    for (int fd : fds)
        close(fd);
    return closed > 0;
}

ReadAheadReport read_ahead_report(ReadAhead *ra) {
    std::lock_guard<std::mutex> guard(ra->lock);
    return {ra->directories_read, ra->statuses_read, ra->peak_descriptors,
            ra->first_bound,      ra->read_again,    ra->threads_at_start,
            ra->peak_running,     ra->parked,        ra->unused};
}
