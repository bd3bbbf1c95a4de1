#include "filetests/mounts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <mntent.h>
#include <paths.h>

#include "text/xalloc.h"
#include "util/options.h"

namespace {

// The answer of the last lookup, kept while files on its device follow.
struct FileSystemTypeCache {
    char *name;
    dev_t dev;
    bool matched; // found in the mount table, not the fallback "unknown"
};

FileSystemTypeCache fs_type_cache;

bool read_mount_table(const char *table, MountEntry **list) {
    FILE *stream = setmntent(table, "r");
    if (stream == nullptr)
        return false;
    MountEntry *head = nullptr;
    MountEntry **tail = &head;
    const struct mntent *m;
    while ((m = getmntent(stream)) != nullptr) {
        MountEntry *e = static_cast<MountEntry *>(xcalloc(1, sizeof *e));
        e->dir = xstrdup(m->mnt_dir);
        e->device = xstrdup(m->mnt_fsname);
        e->type = xstrdup(m->mnt_type);
        *tail = e;
        tail = &e->next;
    }
    endmntent(stream);
    *list = head;
    return true;
}

// Whether a later entry is mounted on the same directory, hiding `e`: the
// status of that directory is the later one's, so `e` must not be taken for it.
bool hidden_by_later_mount(const MountEntry *e) {
    for (const MountEntry *later = e->next; later != nullptr; later = later->next)
        if (strcmp(later->dir, e->dir) == 0)
            return true;
    return false;
}

} // namespace

const MountEntry *find_mount_of_device(MountEntry *list, dev_t dev) {
    for (MountEntry *e = list; e != nullptr; e = e->next) {
        if (hidden_by_later_mount(e))
            continue;
        if (!e->have_dev) {
            struct stat st;
            if (options.stat_fn(AT_FDCWD, e->dir, 0, &st) == 0) {
                e->dev = st.st_dev;
                e->have_dev = true;
            }
        }
        if (e->have_dev && e->dev == dev)
            return e;
    }
    return nullptr;
}

bool read_file_system_list(MountEntry **list) {
    // The kernel's own view of this process's mounts; mtab where there is none.
    return read_mount_table("/proc/self/mounts", list) || read_mount_table(_PATH_MOUNTED, list);
}

void free_file_system_list(MountEntry *list) {
    while (list != nullptr) {
        MountEntry *next = list->next;
        free(list->dir);
        free(list->device);
        free(list->type);
        free(list);
        list = next;
    }
}

const char *filesystem_type(const struct stat *stat_buf) {
    FileSystemTypeCache &cache = fs_type_cache;
    if (cache.name != nullptr && cache.matched && cache.dev == stat_buf->st_dev)
        return cache.name;
    free(cache.name);
    cache.name = nullptr;
    cache.dev = stat_buf->st_dev;

    MountEntry *list;
    if (!read_file_system_list(&list))
        error(1, 0, "Cannot read mounted file system list");
    const MountEntry *mount = find_mount_of_device(list, stat_buf->st_dev);
    cache.matched = mount != nullptr;
    cache.name = xstrdup(mount != nullptr ? mount->type : "unknown");
    free_file_system_list(list);
    return cache.name;
}
