#include "walk/fs_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A directory on tmpfs, whose records give the identity of directories; -1 if there
// is none at hand.
int open_tmpfs_directory() {
    const int fd = open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statfs fs;
    if (fd >= 0 && fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

TEST(RecordIdentity, DecidedByTheFileSystemsType) {
    RecordIdentityCache cache = {};
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    EXPECT_FALSE(records_identify_directories(&cache, 1, proc));
    close(proc);
    // A type that cannot be read is not trusted.
    EXPECT_FALSE(records_identify_directories(&cache, 2, -1));
    const int tmpfs = open_tmpfs_directory();
    if (tmpfs < 0)
        GTEST_SKIP() << "no tmpfs on /dev/shm";
    EXPECT_TRUE(records_identify_directories(&cache, 3, tmpfs));
    close(tmpfs);
}

// The type is read once per device: a device already met is answered without its
// descriptor (here an invalid one, whose type cannot be read). The cache holds eight
// devices; the ninth takes the place of the one met first.
TEST(RecordIdentity, RemembersEightDevicesThenReplacesTheOldest) {
    const int tmpfs = open_tmpfs_directory();
    if (tmpfs < 0)
        GTEST_SKIP() << "no tmpfs on /dev/shm";
    RecordIdentityCache cache = {};
    for (dev_t dev = 1; dev <= RecordIdentityCache::DEVICES; dev++)
        EXPECT_TRUE(records_identify_directories(&cache, dev, tmpfs)) << dev;
    for (dev_t dev = 1; dev <= RecordIdentityCache::DEVICES; dev++)
        EXPECT_TRUE(records_identify_directories(&cache, dev, -1)) << dev;
    const dev_t ninth = RecordIdentityCache::DEVICES + 1;
    EXPECT_TRUE(records_identify_directories(&cache, ninth, tmpfs));
    for (dev_t dev = 2; dev <= ninth; dev++)
        EXPECT_TRUE(records_identify_directories(&cache, dev, -1)) << dev;
    EXPECT_FALSE(records_identify_directories(&cache, 1, -1)) << "forgotten, read again";
    close(tmpfs);
}

} // namespace
