// The entry being visited and the run's outcome so far. The visitor fills the
// entry's fields before the expression is evaluated; predicates only read them.
//
// A predicate reaches the entry's file only through `cwd_dir_fd` and
// `access_name` (fstatat, readlinkat, faccessat, openat, unlinkat with that
// descriptor): never by a relative path or AT_FDCWD of its own.
#pragma once

#include <cstdint>

struct FTS;

struct SearchState {
    int32_t current_depth;
    bool have_stat;
    bool have_type;
    uint32_t file_type;
    const char *access_name;
    // While the expression is evaluated on an entry below a start point: its name,
    // which is the base name of its path. Null otherwise (a start point's base name
    // is found in its path).
    const char *base_name;
    int cwd_dir_fd;
    // The walk that returned the entry, while it is visited (null otherwise): for
    // what the walk knows of it (fts_entry_has_names).
    FTS *walk;
    // The entry's path from its start point passes through a symbolic link the walk
    // followed (-L, or a start point under -H).
    bool reached_through_link;
    int32_t start_path_length;
    bool skip_current_dir;
    int32_t exit_status;
    bool execdirs_outstanding;
};

extern SearchState state;
