/*
 * Reads a visited entry's status on demand and keeps it in the Visit, so that later calls for the
 * same visit find it held. The other functions hand the visit's depth, or its descriptor and name,
 * to shared helpers.
 */
#include "walk/visit.h"

#include <cerrno>
#include <error.h>
#include <fcntl.h>

#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "util/status.h"

namespace {

// The status of the visited file read again under the run's link policy, into `st`.
int visit_stat(const Visit *visit, struct stat *st) {
    // AT_FDCWD is itself negative, so it is excepted before the sign is tested.
    if (visit->dir_fd != AT_FDCWD && visit->dir_fd < 0)
        internal_error("visit->dir_fd == AT_FDCWD || visit->dir_fd >= 0");
    return options.stat_fn(visit->dir_fd, visit->access_name, visit->depth, st);
}

} // namespace

int obtain_status(Visit *visit) {
    if (!visit->have_stat) {
        if (visit_stat(visit, &visit->status) != 0) {
            const int saved_errno = errno;
            // Only ENOENT is silent, and it leaves the exit status alone; other errors are
            // reported even under this option.
            if (options.ignore_readdir_race && saved_errno == ENOENT)
                return -1;
            error(0, saved_errno, "%s", quote_for_message(0, visit->path));
            state.exit_status = 1;
            return -1;
        }
        if (visit->status.st_mode == 0)
            error(0, 0, "Warning: file %s appears to have mode 0000",
                  quote_for_message(0, visit->access_name));
    }
    know_status(visit, &visit->status, 0);
    return 0;
}

bool follows_links(const Visit *visit) {
    return following_links(visit->depth);
}

bool visited_birth_time(const Visit *visit, const struct stat *st, struct timespec *birth) {
    return read_birth_time(visit->dir_fd, visit->access_name, st, birth);
}
