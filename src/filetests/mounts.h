// The type names of file systems, found in the system's table of mounted file
// systems (used by -fstype and by formatted output).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// One mounted file system. `dev` is read from the mount directory when first
// needed (`have_dev` tells whether it has been).
struct MountEntry {
    char *dir;
    char *device;
    char *type;
    dev_t dev;
    bool have_dev;
    MountEntry *next;
};

// The mounted file systems into *list, in the system's order; false with errno
// when the table cannot be read.
bool read_file_system_list(MountEntry **list);
void free_file_system_list(MountEntry *list);

// The first entry of `list` whose mount directory is on the device `dev`, reading
// the devices of the directories as far as needed (with the options' stat_fn).
// Of the entries for one directory only the last counts: the file system mounted
// last there is the one visible, the others are below it.
const MountEntry *find_mount_of_device(MountEntry *list, dev_t dev);

// The type name of the file system holding the file of `stat_buf` ("unknown"
// when no mounted file system has its device). The string is valid until the
// next call. Stops the program when the mount table cannot be read.
const char *filesystem_type(const struct stat *stat_buf);
