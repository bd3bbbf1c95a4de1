// The active-directory set: the directories on the path from the start point down
// to the current position, keyed by device and inode, so that a directory met again
// below itself is recognised as a cycle.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct CycleSet;
struct FTSENT;

enum CycleEnterResult { CYCLE_ENTERED, CYCLE_FOUND, CYCLE_NO_MEMORY };

// A set with room for `initial_capacity` records; null when memory runs out.
CycleSet *cycle_set_create(size_t initial_capacity);
void cycle_set_free(CycleSet *set);

// Adds the directory (dev, ino) whose entry is `entry`. CYCLE_FOUND: it is already on
// the path, and *ancestor is the entry recorded for it; the set is unchanged.
CycleEnterResult cycle_set_enter(CycleSet *set, dev_t dev, ino_t ino, FTSENT *entry,
                                 FTSENT **ancestor);

// Removes the directory (dev, ino); false when it was not in the set.
bool cycle_set_leave(CycleSet *set, dev_t dev, ino_t ino);

size_t cycle_set_count(const CycleSet *set);
