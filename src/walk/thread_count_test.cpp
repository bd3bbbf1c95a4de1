/*
 * Checks the arithmetic behind the number of reading threads: how many there are at the start,
 * what kind a batch is by its clocks, and when threads are added or parked. Most of it is tables
 * of plain values given to functions that work on their arguments alone, so no reading threads are
 * started. Two tests touch the system instead: one narrows the calling thread's affinity mask for
 * a moment, the other sleeps between two readings of the real clocks.
 */
#include "walk/thread_count.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

TEST(AutomaticReadThreads, ProcessorsOfTheMaskUpToEightThenGrowingToSixtyFour) {
    struct Case {
        int processors;
        int at_start;
    };
    // The clamp to 1 through 8 turns 0, an unknown mask, into one thread, and 9 and 4096 alike
    // into eight.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {8, 8}, {9, 8}, {15, 8}, {4096, 8}};
    for (const Case &c : cases) {
        const ReadThreads t = automatic_read_threads_for(c.processors);
        EXPECT_EQ(c.at_start, t.at_start) << c.processors;
        EXPECT_EQ(64, t.at_most) << c.processors;
    }
}

// The count starts from the processors this process may run on, not those online.
TEST(AutomaticReadThreads, FollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof saved, &saved));
    // With only two processors allowed, narrowing to two would change nothing, and a result of 2
    // would not show that the mask was followed.
    if (CPU_COUNT(&saved) < 3)
        GTEST_SKIP() << "too few processors: needs three in this process's affinity mask";
    cpu_set_t two;
    CPU_ZERO(&two);
    // Picks the first two processors from the saved mask, since low numbers such as 0 and 1 need
    // not be in it.
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; cpu++)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            kept++;
        }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));
    const ReadThreads on_two = automatic_read_threads();
    // Put back before the results are checked: the mask outlives this test, and later ones would
    // otherwise run on two processors.
    ASSERT_EQ(0, sched_setaffinity(0, sizeof saved, &saved));
    EXPECT_EQ(2, on_two.at_start);
    EXPECT_EQ(64, on_two.at_most);
}

// Times are given in microseconds and become the nanoseconds of BatchClock; the switch counts pass
// unchanged.
BatchClock clock_at(int64_t wall_us, int64_t cpu_us, int64_t blocked, int64_t preempted) {
    return {wall_us * 1000, cpu_us * 1000, blocked, preempted};
}

TEST(ClassifyBatch, WaitingOnlyWhenBlockedMoreThanPreemptedAndMostlyOffTheProcessor) {
    struct Case {
        const char *what;
        BatchClock after; // from all zeros
        BatchKind kind;
    };
    // Time off the processor is wall less processor time. For the first case that is 2500 of 2600,
    // and twice 2500 exceeds 2600, so it waits. Both limits are strict: 50 off of 100 doubles to
    // exactly 100, and 100 off of 800 times eight is exactly 800, so both are mixed.
    const Case cases[] = {
        {"five requests of 0.5 ms", clock_at(2600, 100, 5, 0), BATCH_WAITING},
        {"a cold disk, one read of two", clock_at(400, 150, 1, 0), BATCH_WAITING},
        {"warm: never blocked", clock_at(60, 58, 0, 0), BATCH_ON_PROCESSOR},
        {"warm, preempted: off the processor but never blocked", clock_at(4060, 60, 0, 1),
         BATCH_ON_PROCESSOR},
        {"preempted more than blocked", clock_at(4060, 60, 1, 2), BATCH_ON_PROCESSOR},
        {"blocked a moment on a lock", clock_at(100, 95, 1, 0), BATCH_ON_PROCESSOR},
        {"exactly half off: not waiting", clock_at(100, 50, 1, 0), BATCH_MIXED},
        {"just over half off", clock_at(100, 49, 1, 0), BATCH_WAITING},
        {"an eighth off: not on the processor", clock_at(800, 700, 1, 0), BATCH_MIXED},
        {"just under an eighth off", clock_at(800, 701, 1, 0), BATCH_ON_PROCESSOR},
        // A processor clock ahead of the wall clock (their resolutions differ).
        {"more processor time than wall time", clock_at(100, 120, 1, 0), BATCH_ON_PROCESSOR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.kind, classify_batch(clock_at(0, 0, 0, 0), c.after)) << c.what;
    // Differences, not the counts themselves.
    EXPECT_EQ(BATCH_ON_PROCESSOR,
              classify_batch(clock_at(1000, 500, 40, 3), clock_at(1100, 598, 40, 3)));
    // Five blocks and 1900 of 2000 microseconds off the processor.
    EXPECT_EQ(BATCH_WAITING,
              classify_batch(clock_at(1000, 500, 40, 3), clock_at(3000, 600, 45, 3)));
}

TEST(NextThreadChange, GrowsWhileWaitingWithWorkLeftParksWhenBusyAboveTheStart) {
    // In field order: 8 running, 8 at the start, 64 at most, 20 queued, none idle, not full.
    const ReaderCounts some = {8, 8, 64, 20, 0, false};
    struct Case {
        const char *what;
        BatchKind kind;
        int in_a_row;
        ReaderCounts counts;
        ThreadChange change;
    };
    // Growing needs more queued than the idle threads plus one: with two idle, three queued are
    // not enough and four are. Parking looks at neither the queue nor the upper bound, only at the
    // streak and the count at the start.
    const Case cases[] = {
        {"waiting, work queued", BATCH_WAITING, 2, some, THREADS_GROW},
        {"waiting once only", BATCH_WAITING, 1, some, THREADS_KEEP},
        {"at the bound", BATCH_WAITING, 5, {64, 8, 64, 20, 0, false}, THREADS_KEEP},
        {"one below the bound", BATCH_WAITING, 5, {63, 8, 64, 20, 0, false}, THREADS_GROW},
        // The idle threads and this one take what is queued.
        {"as much work as idle threads and this one",
         BATCH_WAITING,
         2,
         {8, 8, 64, 3, 2, false},
         THREADS_KEEP},
        {"one directory more", BATCH_WAITING, 2, {8, 8, 64, 4, 2, false}, THREADS_GROW},
        {"the bounds hold the threads back",
         BATCH_WAITING,
         2,
         {8, 8, 64, 20, 0, true},
         THREADS_KEEP},
        {"mixed", BATCH_MIXED, 9, some, THREADS_KEEP},
        {"busy at the start count", BATCH_ON_PROCESSOR, 9, some, THREADS_KEEP},
        {"busy above it, not long enough",
         BATCH_ON_PROCESSOR,
         3,
         {9, 8, 64, 0, 0, false},
         THREADS_KEEP},
        {"busy above it", BATCH_ON_PROCESSOR, 4, {9, 8, 64, 0, 0, false}, THREADS_PARK},
        {"busy at the bound", BATCH_ON_PROCESSOR, 4, {64, 8, 64, 20, 0, false}, THREADS_PARK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.change, next_thread_change(c.kind, c.in_a_row, c.counts)) << c.what;
}

TEST(ThreadsToAdd, OneForEachDirectoryNobodyTakesUpToDoublingAndTheBound) {
    struct Case {
        const char *what;
        ReaderCounts counts;
        int more;
    };
    // Ten queued less five idle and this thread leaves 4. With 60 running the bound leaves room
    // for 4, however many are queued. At 64 the room is 0 and the answer is still 1, so the bound
    // must be checked beforehand, as next_thread_change does.
    const Case cases[] = {
        {"few queued", {8, 8, 64, 4, 0, false}, 3},
        {"many queued: doubles", {8, 8, 64, 500, 0, false}, 8},
        {"idle threads take theirs", {8, 8, 64, 10, 5, false}, 4},
        {"near the bound", {60, 8, 64, 500, 0, false}, 4},
        {"one below the bound", {63, 8, 64, 500, 0, false}, 1},
        // Called only when growing: one at the least.
        {"nothing unclaimed", {8, 8, 64, 1, 0, false}, 1},
        {"at the bound", {64, 8, 64, 500, 0, false}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.more, threads_to_add(c.counts)) << c.what;
}

// The clocks of the calling thread: a sleep is a voluntary switch, and off the processor.
TEST(ReadBatchClock, ASleepIsWaiting) {
    // Both readings must come from the same thread, as the processor time and switch counts are
    // its own.
    const BatchClock before = read_batch_clock();
    usleep(20000);
    const BatchClock after = read_batch_clock();
    EXPECT_GE(after.wall_ns - before.wall_ns, 20000000);
    EXPECT_GE(after.blocked - before.blocked, 1);
    EXPECT_EQ(BATCH_WAITING, classify_batch(before, after));
}

} // namespace
