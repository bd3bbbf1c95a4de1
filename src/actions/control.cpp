#include "actions/control.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include "actions/finish.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine    side  no print stat   type   rate  cost                 clean-up
    {pred_prune,  true, false,   true,  true,  1.0f, COST_NOTHING,        CLEAN_NOTHING},
    {pred_quit,   true, false,   false, false, 1.0f, COST_NOTHING,        CLEAN_NOTHING},
    {pred_delete, true, true,    false, false, 1.0f, COST_SYNC_DISK_HIT,  CLEAN_NOTHING},
};
// clang-format on

bool remove_entry(const Visit *visit, bool as_directory) {
    return unlinkat(visit->dir_fd, visit->access_name, as_directory ? AT_REMOVEDIR : 0) == 0;
}

// Whether the last component of `name`, trailing slashes apart, is "." ("./", ".//",
// "./.", "dir/."): a directory named so cannot be removed, and a start point named so
// is kept, as "." is.
bool ends_in_dot(const char *name) {
    size_t length = strlen(name);
    while (length > 1 && name[length - 1] == '/')
        length--;
    return name[length - 1] == '.' && (length == 1 || name[length - 2] == '/');
}

// The type of the entry itself, not of what a followed link leads to (0 when the
// walk did not give it); false with errno when it cannot be read.
bool own_type(const Visit *visit, mode_t *type) {
    if (!follows_links(visit)) {
        *type = visit->have_type ? visit->file_type : 0;
        return true;
    }
    struct stat own;
    if (fstatat(visit->dir_fd, visit->access_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *type = own.st_mode;
    return true;
}

bool removal_failed(const char *pathname) {
    error(0, errno, "cannot delete %s", quote_for_message(0, pathname));
    state.exit_status = 1;
    return false;
}

} // namespace

const FamilyTraits control_traits = {rows, sizeof rows / sizeof rows[0]};

bool parse_prune(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = insert_primary(entry);
    // Under depth-first order -prune does nothing, so it needs nothing.
    node->need_stat = node->need_type = options.dir_before_contents;
    return true;
}

bool parse_quit(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool parse_delete(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    // A directory can only be removed once its contents are gone: the whole walk
    // becomes depth-first, whatever comes before this word.
    options.dir_before_contents = false;
    return true;
}

bool pred_prune(Visit *visit, Predicate *) {
    if (!options.dir_before_contents)
        return true;
    if (!visit->have_stat)
        internal_error("pred_prune: the status of the file is known");
    if (S_ISDIR(visit->status.st_mode))
        visit->prune = true;
    return true;
}

bool pred_quit(Visit *visit, Predicate *) {
    finish_pending_work(visit->walk);
    exit(state.exit_status);
}

bool pred_delete(Visit *visit, Predicate *) {
    if (visit->depth == 0 && ends_in_dot(visit->access_name))
        return true;
    if (visit->reached_through_link) {
        // Outside the tree as it lies on the disk: what the link leads to is not
        // the walk's to remove.
        error(0, 0, "cannot delete %s: reached through a symbolic link",
              quote_for_message(0, visit->path));
        state.exit_status = 1;
        return false;
    }
    mode_t type;
    if (!own_type(visit, &type))
        return removal_failed(visit->path);
    // A link is removed itself, whatever it leads to.
    const bool directory = S_ISDIR(type);
    if (remove_entry(visit, directory))
        return true;
    // A directory whose type was not known is refused by the non-directory removal.
    if (!directory && errno == EISDIR && remove_entry(visit, true))
        return true;
    return removal_failed(visit->path);
}
