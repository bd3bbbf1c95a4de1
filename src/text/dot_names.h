// The names "." and "..", which a directory's records include and a walk skips.
#pragma once

inline bool is_dot_or_dot_dot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
