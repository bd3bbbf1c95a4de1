// The entry being visited: what every test and action is given of it, and the
// reading of its status.
//
// A predicate reaches the entry's file only through `dir_fd` and `access_name`
// (fstatat, readlinkat, faccessat, openat, unlinkat with that descriptor): never by a
// relative path or AT_FDCWD of its own, for the walk does not keep the working
// directory in the entry's directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

struct FTS;
struct FTSENT;

struct Visit {
    const char *path;        // as the output shows it: the start point and the names below
    const char *access_name; // its name in `dir_fd`
    // Below a start point: its name, which is the base name of its path. Null for a
    // start point, whose base name is found in its path.
    const char *base_name;
    int dir_fd;
    int32_t depth;        // levels below the start point
    int32_t start_length; // the length of the start point's path
    // Its path from the start point passes through a symbolic link the walk followed
    // (-L, or a start point under -H).
    bool reached_through_link;
    FTS *walk;     // the walk that returned it
    FTSENT *entry; // the walk's entry for it
    // Whether the walk's own knowledge of a directory (fts_entry_has_names) may answer
    // a test: not when a command run in the same visit may have changed it.
    bool walk_knows_names;

    // What is known of its status: the type alone (`file_type`), or all of it.
    bool have_type;
    bool have_stat;
    uint32_t file_type;
    struct stat status;

    // Set by -prune: the walk does not enter this directory.
    bool prune;
};

// Records what is known of the status: all of it (`st`), or only the type (`st` null,
// `type` nonzero); nothing when both are missing. (Inline: the visitor calls it for
// every entry.)
inline void know_status(Visit *visit, const struct stat *st, uint32_t type) {
    if (st != nullptr) {
        if (st != &visit->status)
            visit->status = *st;
        visit->have_stat = true;
        visit->have_type = true;
        visit->file_type = st->st_mode;
    } else if (type != 0) {
        visit->have_type = true;
        visit->file_type = type;
    }
}

// Reads the visited file's status unless it is already held; 0, or -1 after reporting
// the failure (silently when the file vanished under -ignore_readdir_race).
int obtain_status(Visit *visit);

// Whether symbolic links are followed for the visited file.
bool follows_links(const Visit *visit);

// The birth time of the visited file, whose status is `st`.
bool visited_birth_time(const Visit *visit, const struct stat *st, struct timespec *birth);
