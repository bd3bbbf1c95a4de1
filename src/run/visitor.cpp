#include "run/visitor.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include "actions/control.h"
#include "actions/exec.h"
#include "actions/launch.h"
#include "expr/evaluate.h"
#include "node/nodes.h"
#include "text/internal_error.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "walk/fts.h"
#include "walk/readahead.h"
#include "walk/thread_count.h"
#include "walk/visit.h"

namespace {

// Level of the previous entry, for the search trace only.
int32_t prev_depth = INT32_MIN;

const char *const info_names[] = {
    "FTS_D", "FTS_DC",   "FTS_DEFAULT", "FTS_DNR",  "FTS_DOT", "FTS_DP",     "FTS_ERR",
    "FTS_F", "FTS_INIT", "FTS_NS",      "FTS_NSOK", "FTS_SL",  "FTS_SLNONE", "FTS_W",
};

void trace_entry(const FTSENT *ent) {
    char unknown[16];
    const char *name;
    if (ent->fts_info >= FTS_D && ent->fts_info <= FTS_W) {
        name = info_names[ent->fts_info - 1];
    } else {
        snprintf(unknown, sizeof unknown, "[%d]", ent->fts_info);
        name = unknown;
    }
    fprintf(stderr,
            "consider_visiting: fts_info=%-6s, fts_level=%2d, prev_depth=%d fts_path=%s, "
            "fts_accpath=%s\n",
            name, static_cast<int>(ent->fts_level), prev_depth, quote_for_message(0, ent->fts_path),
            quote_for_message(1, ent->fts_accpath));
}

void report_entry_error(const FTSENT *ent, int errnum) {
    error(0, errnum, "%s", quote_for_message(0, ent->fts_path));
    raise_exit_status();
}

// Under -L the walker holds the status of what a link points to, so a link
// that leads back to an ancestor is recognised by its own status.
bool entry_is_symlink(const FTS *sp, const FTSENT *ent) {
    if (S_ISLNK(ent->fts_statp->st_mode))
        return true;
    if (!following_links(static_cast<int>(ent->fts_level)))
        return false;
    struct stat own;
    return fstatat(sp->fts_cwd_fd, ent->fts_accpath, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(own.st_mode);
}

void report_cycle(const FTS *sp, const FTSENT *ent) {
    if (entry_is_symlink(sp, ent)) {
        error(0, 0,
              "Symbolic link %s is part of a loop in the directory hierarchy; we have already "
              "visited the directory to which it points.",
              quote_for_message(0, ent->fts_path));
    } else {
        // The ancestor's path is the front of the shared path buffer.
        const FTSENT *ancestor = ent->fts_cycle;
        size_t length = ancestor->fts_pathlen;
        char *ancestor_path = static_cast<char *>(xmalloc(length + 1));
        memcpy(ancestor_path, ancestor->fts_path, length);
        ancestor_path[length] = '\0';
        error(0, 0, "File system loop detected; %s is part of the same file system loop as %s.",
              quote_for_message(0, ent->fts_path), quote_for_message(1, ancestor_path));
        free(ancestor_path);
    }
    raise_exit_status();
}

void list_outstanding_execdirs() {
    fputs("Outstanding execdirs:", stderr);
    bool any = false;
    for (const Predicate *p = pred_list; p != nullptr; p = p->pred_next) {
        bool batched;
        int count;
        char *const *arguments;
        if (!execdir_assembled_arguments(p, &batched, &count, &arguments))
            continue;
        any = true;
        fprintf(stderr, "%s %s%d args: ", p->p_name, batched ? "multiple " : "", count);
        for (int i = 0; i < count; i++)
            fprintf(stderr, "%s ", arguments[i]);
        fputc('\n', stderr);
    }
    if (!any)
        fputs(" none\n", stderr);
}

// Whether the walk may read directories before it reaches them: not when the traces
// show each status call and entry as the walk makes them. -prune and -quit change only
// the walk's course: the threads then read at most a window of directories ahead of
// the walk, and stop with -quit. Commands may change the tree: the walk is handed the count they
// move on, and reads again what was read before it moved.
bool expression_has(PredFunc func) {
    for (const Predicate *p = pred_list; p != nullptr; p = p->pred_next)
        if (p->pred_func == func)
            return true;
    return false;
}

bool runs_commands() {
    return expression_has(pred_exec) || expression_has(pred_execdir) || expression_has(pred_ok) ||
           expression_has(pred_okdir);
}

// Whether an action of the expression deletes files: then every test sees a file's
// status as it is when the walk comes to it, never one read ahead. (What commands
// change, the count of changes the reading threads are given accounts for.)
bool deletes_files() {
    return expression_has(pred_delete);
}

bool read_ahead_allowed() {
    return !(options.debug_flags & (DEBUG_SEARCH | DEBUG_STAT));
}

} // namespace

// The first node the expression evaluates needs the status. An operator without a left operand (the
// one at the bottom of the optimised tree's left spine) evaluates its right one first.
bool every_status_needed(const Predicate *p) {
    while (p != nullptr) {
        if (p->need_stat)
            return true;
        if (p->p_type == UNI_OP)
            p = p->pred_right;
        else if (p->p_type == BI_OP)
            p = p->pred_left != nullptr ? p->pred_left : p->pred_right;
        else
            p = nullptr;
    }
    return false;
}

namespace {

// The number of threads that read directories: as -j asked, else the automatic one,
// which grows while the threads wait on the storage.
ReadThreads read_threads() {
    if (options.read_threads > 0)
        return {options.read_threads, options.read_threads};
    return automatic_read_threads();
}

// Whether the depth and order rules leave the entry to be evaluated. (The walker
// itself reads no directory at the -maxdepth level: see search_start_point.)
bool within_depth_and_order(const FTSENT *ent) {
    const ptrdiff_t level = ent->fts_level;
    if (options.max_depth >= 0 && level > options.max_depth)
        return false;
    if (ent->fts_info == FTS_D && !options.dir_before_contents)
        return false;
    if (ent->fts_info == FTS_DP && options.dir_before_contents)
        return false;
    return level >= options.min_depth;
}

// Whether the status of `name` in `dir_fd` fails with ELOOP.
bool symlink_loop(int dir_fd, const char *name, int depth) {
    struct stat st;
    const int flags = following_links(depth) ? 0 : AT_SYMLINK_NOFOLLOW;
    return fstatat(dir_fd, name, &st, flags) != 0 && errno == ELOOP;
}

// Reports what cannot be evaluated; false when the entry is finished.
bool entry_can_be_evaluated(const FTS *sp, const FTSENT *ent) {
    switch (ent->fts_info) {
    case FTS_DNR:
    case FTS_ERR:
        // Gone between being listed and being read: its open found nothing
        // (FTS_DNR), or the descriptor taken when it was examined reads as removed
        // (FTS_ERR). A changing tree, as the user allowed.
        if (ent->fts_errno == ENOENT && ent->fts_level > 0 && options.ignore_readdir_race)
            return false;
        report_entry_error(ent, ent->fts_errno);
        return false;
    case FTS_DC:
        report_cycle(sp, ent);
        return false;
    case FTS_NS:
        // Below a start point, a file whose status cannot be read (gone since its
        // directory was read, a link into a directory it may not search) is still a
        // name in that directory: it is evaluated without its status, and only a
        // test that needs the status reports why it cannot be had.
        if (ent->fts_level == 0) {
            report_entry_error(ent, ent->fts_errno);
            return false;
        }
        [[fallthrough]];
    case FTS_SLNONE:
        if (symlink_loop(sp->fts_cwd_fd, ent->fts_accpath, static_cast<int>(ent->fts_level))) {
            report_entry_error(ent, ELOOP);
            return false;
        }
        break;
    default:
        break;
    }
    if (ent->fts_info != FTS_NS && ent->fts_info != FTS_NSOK && !(ent->fts_flags & FTS_TYPEONLY) &&
        ent->fts_statp->st_mode == 0)
        error(0, 0, "Warning: file %s appears to have mode 0000",
              quote_for_message(0, ent->fts_path));
    return true;
}

// What the walk knows of the entry's status.
void take_entry_status(Visit *visit, const FTSENT *ent) {
    if (ent->fts_info == FTS_NS || ent->fts_info == FTS_NSOK) {
        // The directory record's type spares a status call to tests of the type
        // alone. Only entries returned without status have one: those whose type
        // is the entry's own, links not being followed.
        if (ent->fts_info == FTS_NSOK)
            know_status(visit, nullptr, ent->fts_type);
        return;
    }
    if (ent->fts_flags & FTS_TYPEONLY) {
        // A directory whose status the walk did not need to read.
        know_status(visit, nullptr, S_IFDIR);
        return;
    }
    know_status(visit, ent->fts_statp, 0);
}

// The walk of one start point, as each of its entries is visited.
struct StartPointWalk {
    FTS *walk;
    int32_t start_length;
    bool walk_knows_names;
};

// The record of the entry for the predicates, before its status is taken (the status
// itself is left as it is until something is known of it).
void begin_visit(Visit *visit, const StartPointWalk &walk, FTSENT *ent) {
    visit->path = ent->fts_path;
    visit->access_name = ent->fts_accpath;
    visit->base_name = ent->fts_level > 0 ? ent->fts_name : nullptr;
    visit->dir_fd = walk.walk->fts_cwd_fd;
    visit->depth = static_cast<int32_t>(ent->fts_level);
    visit->start_length = walk.start_length;
    visit->reached_through_link = (ent->fts_flags & FTS_BEYONDLINK) != 0;
    visit->walk = walk.walk;
    visit->entry = ent;
    visit->walk_knows_names = walk.walk_knows_names;
    visit->have_type = false;
    visit->have_stat = false;
    visit->file_type = 0;
    visit->prune = false;
}

// Handles one entry returned by the walker: reports it, or evaluates the
// expression on it under the depth and order rules.
void consider_visiting(const StartPointWalk &walk, FTSENT *ent) {
    if (options.debug_flags & DEBUG_SEARCH)
        trace_entry(ent);
    prev_depth = static_cast<int32_t>(ent->fts_level);

    if (entry_can_be_evaluated(walk.walk, ent) && within_depth_and_order(ent)) {
        Visit visit;
        begin_visit(&visit, walk, ent);
        take_entry_status(&visit, ent);
        evaluate_predicate(&visit, eval_tree);
        if (visit.prune)
            fts_set(walk.walk, ent, FTS_SKIP);
    }

    if (state.execdirs_outstanding) {
        if (options.debug_flags & DEBUG_EXEC)
            list_outstanding_execdirs();
        run_pending_execdir_batches(eval_tree);
    }
}

} // namespace

// The walker's flags for the run's link policy and -xdev.
int walk_flags() {
    int flags = DEFAULT_WALK_FLAGS;
    switch (options.follow_mode) {
    case FOLLOW_ALWAYS:
        flags |= FTS_COMFOLLOW | FTS_LOGICAL;
        break;
    case FOLLOW_NEVER:
        flags |= FTS_PHYSICAL;
        break;
    case FOLLOW_ARGS_ONLY:
        flags |= FTS_COMFOLLOW | FTS_PHYSICAL;
        break;
    }
    if (options.same_file_system)
        flags |= FTS_XDEV;
    return flags;
}

void search_start_point(char *start) {
    char *start_points[] = {start, nullptr};
    FTS *sp = fts_open(start_points, walk_flags(), nullptr);
    if (sp == nullptr) {
        error(0, errno, "cannot search %s", quote_for_message(0, start));
        raise_exit_status();
        return;
    }
    // Directories at the -maxdepth level are never read (nor opened).
    if (options.max_depth >= 0)
        fts_limit_depth(sp, options.max_depth);
    // Tests that look into a directory (-empty) may take their answer from what the walk
    // reads of it only when nothing the expression does can change it before the walk
    // would have read it: a command run in the same visit may add to it.
    const bool commands = runs_commands();
    const bool read_ahead = read_ahead_allowed();
    const StartPointWalk walk = {sp, static_cast<int32_t>(strlen(start)), read_ahead && !commands};
    if (read_ahead) {
        const ReadThreads threads = read_threads();
        fts_read_ahead(sp, threads.at_start, threads.at_most, every_status_needed(eval_tree),
                       deletes_files(), expression_has(pred_prune) && options.dir_before_contents,
                       expression_has(pred_quit), commands ? &tree_changes : nullptr);
    }
    FTSENT *ent;
    while ((ent = fts_read(sp)) != nullptr)
        consider_visiting(walk, ent);
    // The walker ends normally with errno 0; anything else means it had to stop.
    if (errno != 0) {
        const int stop_errno = errno;
        const char *where = fts_stop_path(sp);
        error(0, stop_errno, "%s",
              quote_for_message(0, where != nullptr && *where != '\0' ? where : start));
        raise_exit_status();
    }
    ReadAheadReport report;
    if ((options.debug_flags & DEBUG_THREADS) && fts_read_ahead_report(sp, &report))
        fprintf(stderr,
                "read ahead: %zu directories, %zu statuses, at most %zu of %zu descriptors, "
                "%zu read again, threads %d..%d (%d parked), %zu unused\n",
                report.directories, report.statuses, report.peak_descriptors, report.descriptors,
                report.read_again, report.threads_at_start, report.peak_threads,
                report.parked_threads, report.unused);
    fts_close(sp);
}
