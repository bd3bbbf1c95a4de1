// File systems mounted for the end-to-end tests: loop images (ext4, xfs, btrfs),
// tmpfs and the like, overlays and the FUSE pass-through of testsuite/fuse. Every
// mount is made in a mount namespace of the test process's own, entered on the first
// mount, so that nothing a test mounts is seen by anyone else or outlives the
// process; a test's `Mounts` unmounts what it made when the test ends, however it
// ends. Each `mount_...` returns "" when it mounted, else why it could not, in the
// form of requirements.h ("cause: detail (apt-get install PKG)"), to skip with.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// Empty when this process may mount file systems that nobody else sees, else why
// not. The first call moves the process into a mount namespace of its own, where
// every mount is private.
std::string private_mounts();

// The file systems mounted for one test, unmounted (last first) when it ends, before
// its temporary tree is removed; a FUSE daemon is waited for (killed if it lingers).
struct Mounts {
    std::vector<std::string> points;
    pid_t fuse_daemon = -1;

    Mounts() = default;
    Mounts(const Mounts &) = delete;
    Mounts &operator=(const Mounts &) = delete;
    ~Mounts();
    // Unmounts them all now: true when each went without being detached lazily.
    bool unmount_all();
    // Unmounts the FUSE file system and waits for its daemon: true when it ended
    // with status 0.
    bool end_fuse();
};

// A file system that needs no device (tmpfs, ramfs, overlay...) of `type` on the
// directory `point`, with the mount options `data`.
std::string mount_kernel_fs(Mounts &m, const std::string &type, const std::string &point,
                            const std::string &data = "");
std::string mount_tmpfs(Mounts &m, const std::string &point);
// An overlay of `lower` under `upper` (with its work directory `work`) on `point`,
// with the further options `extra` (such as "xino=off").
std::string mount_overlay(Mounts &m, const std::string &lower, const std::string &upper,
                          const std::string &work, const std::string &point,
                          const std::string &extra = "");

// A new image file `image` of `type` ("ext4", "xfs" or "btrfs"), made by its mkfs
// and mounted through a loop device on `point`.
std::string mount_loop_image(Mounts &m, const std::string &type, const std::string &image,
                             const std::string &point);

struct PassfsOptions {
    bool use_ino = false;     // give the source's inode numbers in the records
    unsigned delay_us = 0;    // wait this long before every answer
    std::string count_file;   // where it writes how many requests it served, at its end
    bool allow_other = false; // users other than root may enter it
};
// Empty when the pass-through can be mounted here (built, root, the FUSE device),
// else why not.
std::string missing_passfs();
// The pass-through of testsuite/fuse, serving `source`, mounted on `point`; its
// daemon runs in the foreground, a child of this process.
std::string mount_passfs(Mounts &m, const std::string &source, const std::string &point,
                         const PassfsOptions &options = {});

} // namespace e2e
