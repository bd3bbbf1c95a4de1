#include "walk/cycle_check.h"

#include <cstdint>
#include <cstdlib>

// Open addressing with linear probing; a slot is free when its entry is null. The
// table is kept at most half full, so a probe sequence stays short.
struct CycleRecord {
    dev_t dev;
    ino_t ino;
    FTSENT *entry;
};

struct CycleSet {
    CycleRecord *slots;
    size_t capacity;
    size_t count;
};

// File systems hand out inode numbers in long consecutive runs; taken as they are,
// they would fill the table in long runs of occupied slots that every probe walks.
// Multiplying by 2^64 / phi spreads neighbouring numbers over the table.
static size_t home_slot(const CycleSet *set, ino_t ino) {
    const uint64_t mixed = static_cast<uint64_t>(ino) * UINT64_C(0x9e3779b97f4a7c15);
    return static_cast<size_t>(mixed >> 20) % set->capacity;
}

static size_t find_slot(const CycleSet *set, dev_t dev, ino_t ino) {
    size_t i = home_slot(set, ino);
    while (set->slots[i].entry != nullptr && (set->slots[i].ino != ino || set->slots[i].dev != dev))
        i = (i + 1) % set->capacity;
    return i;
}

CycleSet *cycle_set_create(size_t initial_capacity) {
    CycleSet *set = static_cast<CycleSet *>(malloc(sizeof *set));
    if (set == nullptr)
        return nullptr;
    set->capacity = initial_capacity > 0 ? initial_capacity : 1;
    set->count = 0;
    set->slots = static_cast<CycleRecord *>(calloc(set->capacity, sizeof *set->slots));
    if (set->slots == nullptr) {
        free(set);
        return nullptr;
    }
    return set;
}

void cycle_set_free(CycleSet *set) {
    if (set == nullptr)
        return;
    free(set->slots);
    free(set);
}

static bool grow(CycleSet *set) {
    const size_t old_capacity = set->capacity;
    CycleRecord *old_slots = set->slots;
    const size_t capacity = 2 * old_capacity + 1;
    if (capacity < old_capacity)
        return false;
    CycleRecord *slots = static_cast<CycleRecord *>(calloc(capacity, sizeof *slots));
    if (slots == nullptr)
        return false;
    set->slots = slots;
    set->capacity = capacity;
    for (size_t i = 0; i < old_capacity; i++)
        if (old_slots[i].entry != nullptr)
            set->slots[find_slot(set, old_slots[i].dev, old_slots[i].ino)] = old_slots[i];
    free(old_slots);
    return true;
}

CycleEnterResult cycle_set_enter(CycleSet *set, dev_t dev, ino_t ino, FTSENT *entry,
                                 FTSENT **ancestor) {
    size_t i = find_slot(set, dev, ino);
    if (set->slots[i].entry != nullptr) {
        *ancestor = set->slots[i].entry;
        return CYCLE_FOUND;
    }
    if (2 * (set->count + 1) > set->capacity) {
        if (!grow(set))
            return CYCLE_NO_MEMORY;
        i = find_slot(set, dev, ino);
    }
    set->slots[i] = CycleRecord{dev, ino, entry};
    set->count++;
    return CYCLE_ENTERED;
}

// True when `home` lies cyclically in (gap, j]: the record at j may not move to gap.
static bool stays(size_t gap, size_t j, size_t home) {
    if (gap < j)
        return gap < home && home <= j;
    return gap < home || home <= j;
}

bool cycle_set_leave(CycleSet *set, dev_t dev, ino_t ino) {
    size_t gap = find_slot(set, dev, ino);
    if (set->slots[gap].entry == nullptr)
        return false;
    // Backward-shift deletion: pull later records of the probe run into the gap.
    for (size_t j = (gap + 1) % set->capacity; set->slots[j].entry != nullptr;
         j = (j + 1) % set->capacity) {
        if (stays(gap, j, home_slot(set, set->slots[j].ino)))
            continue;
        set->slots[gap] = set->slots[j];
        gap = j;
    }
    set->slots[gap].entry = nullptr;
    set->count--;
    return true;
}

size_t cycle_set_count(const CycleSet *set) {
    return set->count;
}
