// Whether a file system's directory records tell the identity (device and inode) of
// the directories they name, which spares the walk a status call for each of them.
#pragma once

#include <cstddef>
#include <sys/types.h>

// What the walk found out for the file systems it met, by device.
struct RecordIdentityCache {
    enum : size_t { DEVICES = 8 };
    struct Known {
        dev_t dev;
        bool records_identify;
    };
    Known known[DEVICES];
    size_t count; // entries of `known` filled
    size_t next;  // the one replaced next once they all are
};

// Whether, on the file system of the directory open on `dir_fd` (whose device is
// `dev`), a subdirectory reached without crossing a mount point has the device `dev`
// and the inode its record in that directory gives. Decided from the file system's
// type, read once per device; false when the type cannot be read.
bool records_identify_directories(RecordIdentityCache *cache, dev_t dev, int dir_fd);
