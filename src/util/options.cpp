/*
 * Fills the settings with their defaults and keeps the link-following mode and the status routine
 * in step. init_options comes first, then the command line may set debug_flags, and
 * select_follow_mode must run after that, since it picks the routine from those flags.
 * following_links answers from the mode alone, so it holds with tracing on as well.
 */
#include "util/options.h"

#include <cstdlib>
#include <cstring>
#include <error.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "text/internal_error.h"

Options options;

// strtod stops at the first character that cannot belong to the number, so "5.15.0-generic" counts
// as 5.15, and a release without a leading number counts as 0. Systems other than the two named
// are trusted whatever their release.
bool nofollow_trusted_for(const char *sysname, const char *release) {
    // The release is read as atof reads it, then held in single precision: so a
    // Linux 2.2 qualifies ((float)2.2 > 2.2) while a FreeBSD 3.1 does not.
    const float version = static_cast<float>(strtod(release, nullptr));
    if (strcmp(sysname, "Linux") == 0)
        return version >= 2.2;
    if (strcmp(sysname, "FreeBSD") == 0)
        return version >= 3.1;
    return true;
}

static bool system_trusts_nofollow() {
    struct utsname names;
    if (uname(&names) != 0)
        return true;
    return nofollow_trusted_for(names.sysname, names.release);
}

// Falls back on whole seconds when gettimeofday fails, and aborts when time fails too.
// Microseconds become nanoseconds: 250000 gives 250000000.
static struct timespec time_now() {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) == 0)
        return {tv.tv_sec, static_cast<long>(tv.tv_usec) * 1000};
    const time_t seconds = time(nullptr);
    if (seconds == static_cast<time_t>(-1))
        internal_error("the current time cannot be read");
    return {seconds, 0};
}

void init_options(Options *opts) {
    // Read first, because the defaults for warnings and print_block_size below depend on it.
    opts->posix_mode = getenv("POSIXLY_CORRECT") != nullptr;
    opts->nofollow_trusted = system_trusts_nofollow();
    opts->regex_syntax = 0;

    opts->warnings = isatty(STDIN_FILENO) != 0;
    opts->pass_control_chars = false;
    if (opts->posix_mode)
        opts->warnings = false;

    opts->dir_before_contents = true;
    opts->depth_explicit = false;
    opts->max_depth = -1;
    opts->min_depth = -1;

    opts->start_time = time_now();
    opts->day_start = opts->start_time;
    // Exactly 24 hours before the start, not a midnight.
    opts->day_start.tv_sec -= 86400;

    opts->daystart_applied = false;
    opts->same_file_system = false;
    opts->ignore_readdir_race = false;

    opts->print_block_size = opts->posix_mode ? 512 : 1024;
    opts->debug_flags = 0;
    opts->optimisation_level = 0;
    opts->read_threads = 0;

    // Being set is enough, even to an empty value; error with status 1 ends the program here.
    if (getenv("DUVE_BLOCK_SIZE") != nullptr)
        error(1, 0,
              "The environment variable DUVE_BLOCK_SIZE is not supported, the only thing that "
              "affects the block size is the POSIXLY_CORRECT environment variable");

    opts->leaf_opt_disabled = false;
    // What select_follow_mode(FOLLOW_NEVER) does with no debug flags set.
    opts->follow_mode = FOLLOW_NEVER;
    // Assigned directly because `opts` need not be the global `options`, which is the only object
    // select_follow_mode changes.
    opts->stat_fn = stat_nofollow;
    opts->error_quoting_style = locale_quoting_style;
}

void select_follow_mode(FollowMode mode) {
    if (options.debug_flags & DEBUG_STAT) {
        // debug_stat looks up follow_mode at each call, so the mode is stored below in this case
        // too.
        options.stat_fn = debug_stat;
    } else {
        switch (mode) {
        case FOLLOW_NEVER:
            options.stat_fn = stat_nofollow;
            break;
        case FOLLOW_ALWAYS:
            options.stat_fn = stat_follow;
            options.leaf_opt_disabled = true;
            break;
        case FOLLOW_ARGS_ONLY:
            options.stat_fn = stat_follow_args;
            options.leaf_opt_disabled = true;
            break;
        }
    }
    options.follow_mode = mode;
}

bool following_links(int depth) {
    switch (options.follow_mode) {
    case FOLLOW_ALWAYS:
        return true;
    case FOLLOW_ARGS_ONLY:
        // Depth 0 is the start point itself; links found below it are not followed.
        return depth == 0;
    case FOLLOW_NEVER:
        break;
    }
    return false;
}

// A word may set several flags: "opt" gives 0x01 | 0x08 = 0x09, so it turns on the tree display
// too.
const DebugOptionName debug_option_names[8] = {
    {"help", DEBUG_HELP, "Explain the various -D options"},
    {"tree", DEBUG_TREE, "Display the expression tree"},
    {"search", DEBUG_SEARCH, "Navigate the directory tree verbosely"},
    {"stat", DEBUG_STAT, "Trace calls to stat(2) and lstat(2)"},
    {"rates", DEBUG_RATES, "Indicate how often each predicate succeeded"},
    {"opt", DEBUG_TREE | DEBUG_TREE_OPT, "Show diagnostic information relating to optimisation"},
    {"exec", DEBUG_EXEC, "Show diagnostic information relating to -exec, -execdir, -ok and -okdir"},
    {"threads", DEBUG_THREADS,
     "Report the directories, statuses and descriptors of the threads reading ahead"},
};
