#include "walk/fs_identity.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/vfs.h>

// The file systems whose records are trusted. Elsewhere a record's inode or the
// parent's device may not be the directory's: a btrfs subvolume or snapshot has a
// device of its own and its record holds its tree's number, not its root's inode
// (256 in each); overlayfs lists the inodes of the layers while its statuses may
// give others; libfuse's high-level interface fills every record with one unknown
// inode (0xffffffff) unless the file system asks for real numbers. Any other type is
// not known to keep to the rule, and its directories are examined with a status call.
static bool trusted_type(unsigned long type) {
    switch (type) {
    // ext2, ext3 and ext4 (one magic): the record holds the inode number, which is
    // the status's; one device for the whole file system.
    case EXT4_SUPER_MAGIC:
    // xfs: likewise, 64-bit inode numbers in the record and the status.
    case XFS_SUPER_MAGIC:
    // tmpfs: records are made from the inodes in memory (their i_ino), one device.
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool records_identify_directories(RecordIdentityCache *cache, dev_t dev, int dir_fd) {
    for (size_t k = 0; k < cache->count; k++)
        if (cache->known[k].dev == dev)
            return cache->known[k].records_identify;
    struct statfs fs;
    const int saved = errno;
    const bool identify =
        fstatfs(dir_fd, &fs) == 0 && trusted_type(static_cast<unsigned long>(fs.f_type));
    errno = saved;
    size_t slot = cache->count;
    if (slot < RecordIdentityCache::DEVICES) {
        cache->count++;
    } else {
        slot = cache->next;
        cache->next = (cache->next + 1) % RecordIdentityCache::DEVICES;
    }
    cache->known[slot] = {dev, identify};
    return identify;
}
