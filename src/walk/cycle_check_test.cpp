/*
 * Tests the active-directory set through its public calls alone. The first test checks that device
 * and inode together form the key; the other two fill a set past several growths, empty it in a
 * shuffled order and look up remaining records on the way. A lookup is an enter expected to give
 * CYCLE_FOUND, which changes nothing and reports the recorded entry.
 */
#include "walk/cycle_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

FTSENT *fake_entry(size_t n) {
    // Only stored and compared, never dereferenced. The 0x1000 keeps entry 0 from being null,
    // which would mark its slot free; entry 2 is 0x1020.
    return reinterpret_cast<FTSENT *>(0x1000 + 16 * n);
}

TEST(CycleSet, SameInodeOnAnotherDeviceIsAnotherDirectory) {
    CycleSet *set = cycle_set_create(31);
    FTSENT *ancestor = nullptr;
    EXPECT_EQ(CYCLE_ENTERED, cycle_set_enter(set, 1, 42, fake_entry(1), &ancestor));
    EXPECT_EQ(CYCLE_ENTERED, cycle_set_enter(set, 2, 42, fake_entry(2), &ancestor));
    EXPECT_EQ(CYCLE_FOUND, cycle_set_enter(set, 2, 42, fake_entry(3), &ancestor));
    EXPECT_EQ(fake_entry(2), ancestor);
    EXPECT_EQ(2u, cycle_set_count(set));
    // Both records share a home slot, as only the inode is hashed; removing one must leave the
    // other reachable.
    EXPECT_TRUE(cycle_set_leave(set, 1, 42));
    EXPECT_FALSE(cycle_set_leave(set, 1, 42));
    EXPECT_EQ(CYCLE_FOUND, cycle_set_enter(set, 2, 42, fake_entry(4), &ancestor));
    EXPECT_EQ(fake_entry(2), ancestor);
    cycle_set_free(set);
}

// Many records whose inodes collide in every table size, entered past several
// growths and left in a random order: every remaining one must still be found.
TEST(CycleSet, GrowsAndForgetsInAnyOrder) {
    CycleSet *set = cycle_set_create(31);
    const size_t n = 2000;
    std::vector<ino_t> inodes;
    for (size_t i = 0; i < n; i++)
        inodes.push_back(static_cast<ino_t>(i % 7 == 0 ? i * 31 * 63 : i * 3));
    // A repeated inode would give CYCLE_FOUND in the filling loop, and unique drops only adjacent
    // duplicates, hence the sort.
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    FTSENT *ancestor = nullptr;
    // The 16th record makes 2 * 16 exceed 31, so the table grows to 63, then 127 and so on.
    for (size_t i = 0; i < inodes.size(); i++)
        ASSERT_EQ(CYCLE_ENTERED, cycle_set_enter(set, 7, inodes[i], fake_entry(i), &ancestor));

    std::vector<size_t> order(inodes.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (size_t k = 0; k < order.size(); k++) {
        ASSERT_TRUE(cycle_set_leave(set, 7, inodes[order[k]]));
        // Checking all remaining records takes quadratic time if done after each removal, so it is
        // done after every 97th, beginning with the first.
        if (k % 97 == 0) {
            for (size_t j = k + 1; j < order.size(); j++) {
                size_t i = order[j];
                ASSERT_EQ(CYCLE_FOUND, cycle_set_enter(set, 7, inodes[i], nullptr, &ancestor));
                ASSERT_EQ(fake_entry(i), ancestor);
            }
        }
    }
    EXPECT_EQ(0u, cycle_set_count(set));
    cycle_set_free(set);
}

// One inode number on many devices: every record has the same home slot whatever
// the hash, so they form one long probe run that deletions must keep intact.
TEST(CycleSet, RecordsSharingAHomeSlot) {
    CycleSet *set = cycle_set_create(31);
    const size_t n = 300;
    FTSENT *ancestor = nullptr;
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(CYCLE_ENTERED, cycle_set_enter(set, dev_t(i), 99, fake_entry(i), &ancestor));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(54321));
    for (size_t k = 0; k < n; k++) {
        ASSERT_TRUE(cycle_set_leave(set, dev_t(order[k]), 99));
        // The second leave must probe past the other records to a free slot and find nothing.
        ASSERT_FALSE(cycle_set_leave(set, dev_t(order[k]), 99));
        for (size_t j = k + 1; j < n; j += 7) {
            ASSERT_EQ(CYCLE_FOUND, cycle_set_enter(set, dev_t(order[j]), 99, nullptr, &ancestor));
            ASSERT_EQ(fake_entry(order[j]), ancestor);
        }
    }
    EXPECT_EQ(0u, cycle_set_count(set));
    cycle_set_free(set);
}

} // namespace
