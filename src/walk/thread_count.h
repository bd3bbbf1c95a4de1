// How many threads read directories ahead: the automatic number to begin with, and
// how it follows the storage while the walk goes on.
//
// Reading a directory from a warm cache is work for a processor, and a few threads
// (one per processor the process may run on, at most eight) keep the walk fed. Reading
// from a disk, a network or FUSE is mostly waiting for answers, and each thread has one
// request in flight: there the number grows while the threads' readings are spent
// blocked rather than on a processor and directories wait to be read, and shrinks back
// (threads are parked) once their readings keep them on a processor.
#pragma once

#include <cstddef>
#include <cstdint>

// The threads a walk may have: as many to begin with, and at most.
struct ReadThreads {
    int at_start;
    int at_most;
};

// The automatic number: one per processor of this process's affinity mask, at most
// eight, growing up to AUTOMATIC_THREADS_AT_MOST.
ReadThreads automatic_read_threads();
// What an affinity mask of `processors` processors (0: unknown) gives.
ReadThreads automatic_read_threads_for(int processors);

enum : int {
    // A warm cache gains nothing from more threads than this (the walk's own thread,
    // which makes every entry, is then what everything waits for).
    AUTOMATIC_THREADS_AT_START_AT_MOST = 8,
    // As -j allows: a thread holds one request in flight, and 64 in flight saturate the
    // devices and servers measured (a disk gives its best from about 32, libfuse serves
    // at most its own threads' worth at once), for 16 MiB of stacks.
    AUTOMATIC_THREADS_AT_MOST = 64,
};

// One thread's clocks and counts, read before and after one batch of readings.
struct BatchClock {
    int64_t wall_ns;
    int64_t cpu_ns;    // the calling thread's processor time
    int64_t blocked;   // voluntary context switches: waits for an answer or a lock
    int64_t preempted; // involuntary ones: the processor was given to another thread
};
BatchClock read_batch_clock();

// What a batch of readings was, from the clocks around it.
enum BatchKind {
    BATCH_WAITING,      // mostly blocked, off the processor
    BATCH_ON_PROCESSOR, // never blocked, or preempted more than it blocked
    BATCH_MIXED,
};
BatchKind classify_batch(const BatchClock &before, const BatchClock &after);

// What the reading threads are doing as one of them finishes a batch.
struct ReaderCounts {
    int running;   // threads not parked (including those being started)
    int at_start;  // the number the walk began with
    int at_most;   // the bound
    size_t queued; // directories waiting for a thread to begin them
    int idle;      // running threads waiting for work
    bool full;     // the bounds on memory and descriptors hold the threads back
};

enum ThreadChange { THREADS_KEEP, THREADS_GROW, THREADS_PARK };

// Grows by one when this thread's last batches were spent waiting and directories are
// queued that no idle thread will take (and the bounds let another begin one); parks this thread
// when its last batches kept it on the processor and there are more than at the start. `in_a_row`:
// how many of this thread's batches, this one included, were of this kind one after the other.
ThreadChange next_thread_change(BatchKind kind, int in_a_row, const ReaderCounts &counts);
// How many to add when growing: one for each directory queued that neither an idle
// thread nor this one will take, at most as many as are running (the number at most
// doubles at a time) and as the bound leaves; at least one.
int threads_to_add(const ReaderCounts &counts);

enum : int {
    WAITING_BATCHES_TO_GROW = 2,
    BUSY_BATCHES_TO_PARK = 4,
};
