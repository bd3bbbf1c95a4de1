// The run's settings: filled with defaults once, changed only while the command
// line is parsed, read-only during the walk.
#pragma once

#include <cstdint>
#include <ctime>

#include "text/quote.h"
#include "util/status.h"

enum FollowMode : int32_t {
    FOLLOW_NEVER = 0,     // -P
    FOLLOW_ALWAYS = 1,    // -L
    FOLLOW_ARGS_ONLY = 2, // -H
};

enum : uint32_t {
    DEBUG_TREE = 0x01,
    DEBUG_STAT = 0x02,
    DEBUG_SEARCH = 0x04,
    DEBUG_TREE_OPT = 0x08,
    DEBUG_HELP = 0x10,
    DEBUG_EXEC = 0x20,
    DEBUG_RATES = 0x40,
    DEBUG_THREADS = 0x80,
};

// The words of -D and the flags each sets.
struct DebugOptionName {
    const char *name;
    uint32_t flags;
    const char *description;
};
extern const DebugOptionName debug_option_names[8];

// The most threads -j may ask for.
enum : int { MAX_READ_THREADS = 64 };

struct Options {
    bool dir_before_contents;
    bool depth_explicit;
    int32_t max_depth;
    int32_t min_depth;
    bool leaf_opt_disabled;
    bool same_file_system;
    bool ignore_readdir_race;
    bool pass_control_chars;
    bool warnings;
    bool posix_mode;
    struct timespec start_time;
    struct timespec day_start;
    bool daystart_applied;
    int32_t print_block_size;
    uint32_t debug_flags;
    FollowMode follow_mode;
    StatFunc stat_fn;
    bool nofollow_trusted;
    int32_t regex_syntax;
    uint16_t optimisation_level;
    // Threads reading directories ahead of the walk (-j); 0 until chosen.
    uint16_t read_threads;
    QuotingStyle error_quoting_style;
};

extern Options options;

// Fills `opts` with the defaults; reads POSIXLY_CORRECT, DUVE_BLOCK_SIZE, uname.
void init_options(Options *opts);
// Sets follow_mode and the status routine that goes with it.
void select_follow_mode(FollowMode mode);
// Whether symbolic links are followed for a file `depth` levels below its start point.
bool following_links(int depth);

// Whether open's no-follow flag can be trusted on the system `sysname` at
// `release` (as uname reports them).
bool nofollow_trusted_for(const char *sysname, const char *release);
