// The automatic number of reading threads, and its changes (see thread_count.h).
#include "walk/thread_count.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace {

// The processors in this process's affinity mask; 0 when it cannot be read. The mask
// may be larger than a cpu_set_t on a machine with many processors.
int affinity_processors() {
    for (size_t count = CPU_SETSIZE; count <= (size_t{1} << 20); count *= 2) {
        cpu_set_t *set = CPU_ALLOC(count);
        if (set == nullptr)
            return 0;
        const size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int processors = got == 0 ? CPU_COUNT_S(size, set) : 0;
        const bool too_small = got != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!too_small)
            return processors;
    }
    return 0;
}

int64_t nanoseconds(clockid_t clock) {
    struct timespec t;
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

ReadThreads automatic_read_threads_for(int processors) {
    const int at_start = std::clamp(processors, 1, int{AUTOMATIC_THREADS_AT_START_AT_MOST});
    return {at_start, std::max(at_start, int{AUTOMATIC_THREADS_AT_MOST})};
}

ReadThreads automatic_read_threads() {
    return automatic_read_threads_for(affinity_processors());
}

BatchClock read_batch_clock() {
    BatchClock c = {nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_THREAD_CPUTIME_ID), 0, 0};
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        c.blocked = usage.ru_nvcsw;
        c.preempted = usage.ru_nivcsw;
    }
    return c;
}

BatchKind classify_batch(const BatchClock &before, const BatchClock &after) {
    const int64_t blocked = after.blocked - before.blocked;
    const int64_t preempted = after.preempted - before.preempted;
    // A thread that never blocked was on the processor or wanted it: waiting for a
    // processor is no reason for another thread.
    if (blocked <= 0 || preempted > blocked)
        return BATCH_ON_PROCESSOR;
    const int64_t wall = std::max<int64_t>(after.wall_ns - before.wall_ns, 0);
    const int64_t off = wall - std::clamp<int64_t>(after.cpu_ns - before.cpu_ns, 0, wall);
    if (off * 2 > wall)
        return BATCH_WAITING;
    if (off * 8 < wall)
        return BATCH_ON_PROCESSOR;
    return BATCH_MIXED;
}

int threads_to_add(const ReaderCounts &counts) {
    const size_t taken = static_cast<size_t>(std::max(counts.idle, 0)) + 1;
    const size_t unclaimed = counts.queued > taken ? counts.queued - taken : 0;
    const int room = std::min(counts.running, counts.at_most - counts.running);
    return std::max(1, static_cast<int>(std::min<size_t>(unclaimed, std::max(room, 0))));
}

ThreadChange next_thread_change(BatchKind kind, int in_a_row, const ReaderCounts &counts) {
    // Another thread helps only if there is a directory for it once the idle ones and
    // this one have taken theirs.
    if (kind == BATCH_WAITING && in_a_row >= WAITING_BATCHES_TO_GROW && !counts.full &&
        counts.running < counts.at_most && counts.queued > static_cast<size_t>(counts.idle) + 1)
        return THREADS_GROW;
    if (kind == BATCH_ON_PROCESSOR && in_a_row >= BUSY_BATCHES_TO_PARK &&
        counts.running > counts.at_start)
        return THREADS_PARK;
    return THREADS_KEEP;
}
