#include "tests/identity.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "expr/tree.h"
#include "run/util.h"

namespace {

bool can_access(int mode) {
    return faccessat(state.cwd_dir_fd, state.access_name, mode, 0) == 0;
}

bool is_dot_or_dot_dot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opening the reference file must neither wait (a FIFO without a writer), nor
// take a terminal as the controlling one, nor pass the descriptor to commands.
constexpr int REFERENCE_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The descriptor -samefile holds on `name`, whose status is `st`; -1 when none
// is opened.
int open_reference(const char *name, const struct stat &st) {
    if (options.follow_mode != FOLLOW_NEVER)
        return open(name, REFERENCE_OPEN_FLAGS);
    if (options.nofollow_trusted)
        return open(name, REFERENCE_OPEN_FLAGS | O_NOFOLLOW);
    if (S_ISLNK(st.st_mode))
        return -1;
    return open(name, REFERENCE_OPEN_FLAGS);
}

// Fills `id` for the reference file `name` and leaves a descriptor on it when it
// can be held.
void identify_reference(const char *name, SameFileIdentity *id) {
    struct stat named;
    if (options.stat_fn(name, &named) != 0)
        die_on_file_error(name);
    const int fd = open_reference(name, named);
    id->fd = fd;
    id->ino = named.st_ino;
    id->dev = named.st_dev;
    if (fd < 0)
        return;

    struct stat opened;
    if (fstat(fd, &opened) != 0)
        die_on_file_error(name);
    struct stat again;
    if (options.stat_fn(name, &again) != 0)
        die_on_file_error(name);
    if (options.follow_mode != FOLLOW_NEVER || options.nofollow_trusted) {
        id->ino = opened.st_ino;
        id->dev = opened.st_dev;
        return;
    }
    // Without a trusted no-follow open, the descriptor is the file only if the
    // name still leads to it.
    if (S_ISLNK(again.st_mode) || again.st_dev != opened.st_dev || again.st_ino != opened.st_ino) {
        close(fd);
        id->fd = -1;
    }
    id->ino = again.st_ino;
    id->dev = again.st_dev;
}

void insert_access_test(const ParserTableEntry *entry, PredFunc func, float rate) {
    Predicate *node = insert_primary_with(entry, func);
    node->need_stat = false;
    node->need_type = false;
    node->side_effects = false;
    node->no_default_print = false;
    node->est_success_rate = rate;
}

// Whether the directory being visited holds nothing but "." and ".."; false after
// reporting a failure.
bool directory_is_empty(const char *pathname) {
    const int fd =
        openat(state.cwd_dir_fd, state.access_name, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report_file_error(pathname);
        return false;
    }
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        report_file_error(pathname);
        close(fd);
        return false;
    }
    bool empty = true;
    const struct dirent *d;
    while ((d = readdir(dir)) != nullptr)
        if (!is_dot_or_dot_dot(d->d_name)) {
            empty = false;
            break;
        }
    if (closedir(dir) != 0) {
        report_file_error(pathname);
        return false;
    }
    return empty;
}

} // namespace

bool parse_access(const ParserTableEntry *entry, char **, int *) {
    const PredFunc func = entry->pred_func;
    insert_access_test(entry, func, func == pred_executable ? 0.2f : 0.9f);
    return true;
}

bool parse_samefile(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *name = argv[*arg_ptr];
    if (name == nullptr)
        return false;
    ++*arg_ptr;
    SameFileIdentity id;
    identify_reference(name, &id);
    Predicate *node = insert_primary(entry);
    node->need_stat = true;
    node->need_type = false;
    node->est_success_rate = 0.01f;
    node->args.samefile = id;
    return true;
}

bool parse_empty(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = insert_primary(entry);
    node->est_success_rate = 0.01f;
    return true;
}

bool pred_readable(const char *, struct stat *, Predicate *) {
    return can_access(R_OK);
}

bool pred_writable(const char *, struct stat *, Predicate *) {
    return can_access(W_OK);
}

bool pred_executable(const char *, struct stat *, Predicate *) {
    return can_access(X_OK);
}

bool pred_samefile(const char *, struct stat *stat_buf, Predicate *pred_ptr) {
    const SameFileIdentity &id = pred_ptr->args.samefile;
    return stat_buf->st_ino == id.ino && stat_buf->st_dev == id.dev;
}

bool pred_empty(const char *pathname, struct stat *stat_buf, Predicate *) {
    if (S_ISDIR(stat_buf->st_mode))
        return directory_is_empty(pathname);
    if (S_ISREG(stat_buf->st_mode))
        return stat_buf->st_size == 0;
    return false;
}
