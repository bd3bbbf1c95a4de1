#include "remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_directory_at(int dir, const char *name) {
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int open_directory_at(int dir, const char *name) {
    fchmodat(dir, name, 0700, 0);
    return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes what is not a directory from the directory open as `fd` and returns the
// name of one subdirectory left in it, or "" if none is left.
std::string clear_files_find_subdirectory(int fd) {
    int listing = dup(fd);
    DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (d == nullptr) {
        if (listing >= 0)
            close(listing);
        return "";
    }
    std::string subdirectory;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (!is_directory_at(fd, e->d_name))
            unlinkat(fd, e->d_name, 0);
        else if (subdirectory.empty())
            subdirectory = e->d_name;
    }
    closedir(d);
    return subdirectory;
}

} // namespace

// Walks down one directory at a time and comes back through "..", so that neither
// the stack nor the open descriptors grow with the depth of the tree.
void remove_tree(int parent, const char *name) {
    if (!is_directory_at(parent, name)) {
        unlinkat(parent, name, 0);
        return;
    }
    std::vector<std::string> path{name};
    int fd = open_directory_at(parent, name);
    while (!path.empty()) {
        std::string child = fd >= 0 ? clear_files_find_subdirectory(fd) : "";
        if (!child.empty()) {
            int child_fd = open_directory_at(fd, child.c_str());
            if (child_fd >= 0) {
                close(fd);
                fd = child_fd;
                path.push_back(child);
                continue;
            }
        }
        const bool at_top = path.size() == 1;
        int up =
            at_top ? parent : (fd >= 0 ? openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        if (fd >= 0)
            close(fd);
        if (!at_top && up < 0)
            return;
        if (unlinkat(up, path.back().c_str(), AT_REMOVEDIR) != 0 && !child.empty()) {
            // A subdirectory that cannot be entered keeps its parent; give up on it.
            if (!at_top)
                close(up);
            return;
        }
        path.pop_back();
        fd = at_top ? -1 : up;
    }
}
