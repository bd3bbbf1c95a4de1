// The leading options that do not end the run, and the follow-mode switch.
#include "run/leading.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "util/options.h"
#include "util/state.h"

namespace {

struct Parsed {
    int first;
    std::string first_word; // the word at `first`, or "" past the end
};

// Runs the parser on `words` with freshly initialised options, so that no case inherits settings
// from the one before.
Parsed parse(std::vector<std::string> words) {
    init_options(&options);
    words.insert(words.begin(), "dirquest");
    // The pointers are taken after the program name is inserted, because the insertion may move
    // the strings; `words` must then stay unchanged until parsing is done.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    // The parser may look at the word after a final -D, so the list needs the closing null of a
    // real argv.
    argv.push_back(nullptr);
    const int first = parse_leading_options(static_cast<int>(words.size()), argv.data());
    return {first, first < static_cast<int>(words.size()) ? words[first] : ""};
}

TEST(LeadingOptions, StopAtTheFirstOtherWord) {
    struct Case {
        std::vector<std::string> words;
        int first;
        std::string first_word;
    };
    // Indexes count the program name as word 0, so an empty command line gives 1. With two "--"
    // words only the first is consumed.
    const Case cases[] = {
        {{}, 1, ""},
        {{"-H", "-L", "-P"}, 4, ""},
        {{"-HL", "-L"}, 1, "-HL"},
        {{"-L", "--", "-name", "x"}, 3, "-name"},
        {{"--", "--"}, 2, "--"},
        {{"-D", "tree", "-O2", "src"}, 4, "src"},
        {{"-", "-L"}, 1, "-"},
        {{"-Dtree"}, 1, "-Dtree"},
        {{"src", "-L"}, 1, "src"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.words);
        EXPECT_EQ(c.first, p.first) << ::testing::PrintToString(c.words);
        EXPECT_EQ(c.first_word, p.first_word) << ::testing::PrintToString(c.words);
    }
}

TEST(LeadingOptions, LastFollowModeWins) {
    parse({"-H", "-L"});
    EXPECT_EQ(FOLLOW_ALWAYS, options.follow_mode);
    EXPECT_EQ(&stat_follow, options.stat_fn);
    // Each call to parse starts from the defaults, so the -L here is what sets the leaf flag
    // checked below.
    parse({"-L", "-P"});
    EXPECT_EQ(FOLLOW_NEVER, options.follow_mode);
    EXPECT_EQ(&stat_nofollow, options.stat_fn);
    // -noleaf's flag stays as -L left it.
    EXPECT_TRUE(options.leaf_opt_disabled);
    parse({"-P", "-H"});
    EXPECT_EQ(FOLLOW_ARGS_ONLY, options.follow_mode);
    EXPECT_EQ(&stat_follow_args, options.stat_fn);
}

TEST(LeadingOptions, DebugListsAddFlags) {
    struct Case {
        const char *list;
        uint32_t flags;
    };
    // Stray commas add nothing, and the single name "opt" switches on two flags.
    const Case cases[] = {
        {"tree,stat", DEBUG_TREE | DEBUG_STAT},
        {",tree,,", DEBUG_TREE},
        {"opt", DEBUG_TREE | DEBUG_TREE_OPT},
        {"search,rates,exec", DEBUG_SEARCH | DEBUG_RATES | DEBUG_EXEC},
    };
    for (const Case &c : cases) {
        parse({"-D", c.list});
        EXPECT_EQ(c.flags, options.debug_flags) << c.list;
    }
    // Within one command line a second -D adds to the first instead of replacing it.
    parse({"-D", "tree", "-D", "exec"});
    EXPECT_EQ(DEBUG_TREE | DEBUG_EXEC, options.debug_flags);
}

TEST(LeadingOptions, OptimisationLevels) {
    // 65535 is the highest level accepted; a larger one would end the program, so it is not tried
    // here. Leading zeros do not mean octal: "-O007" is 7.
    const std::pair<const char *, int> cases[] = {
        {"-O0", 0}, {"-O3", 3}, {"-O65535", 65535}, {"-O007", 7}};
    for (const auto &[word, level] : cases) {
        parse({word});
        EXPECT_EQ(level, options.optimisation_level) << word;
    }
    parse({"-O1", "-O2"});
    EXPECT_EQ(2, options.optimisation_level);
}

TEST(FollowMode, DebugStatKeepsTheTracingRoutine) {
    init_options(&options);
    // With this flag already set, choosing a mode must leave the tracing routine in place while
    // still recording the mode. The leaf flag also stays off, unlike after a plain -L.
    options.debug_flags = DEBUG_STAT;
    select_follow_mode(FOLLOW_ALWAYS);
    EXPECT_EQ(&debug_stat, options.stat_fn);
    EXPECT_EQ(FOLLOW_ALWAYS, options.follow_mode);
    EXPECT_FALSE(options.leaf_opt_disabled);
    // The options are global, so the debug flag is cleared again for the tests that follow.
    init_options(&options);
}

TEST(FollowMode, FollowingLinksByDepth) {
    init_options(&options);
    for (int depth : {0, 1}) {
        select_follow_mode(FOLLOW_NEVER);
        EXPECT_FALSE(following_links(depth));
        select_follow_mode(FOLLOW_ALWAYS);
        EXPECT_TRUE(following_links(depth));
        select_follow_mode(FOLLOW_ARGS_ONLY);
        // This mode follows links for the command-line arguments, at depth 0, and not for what
        // lies below them.
        EXPECT_EQ(depth == 0, following_links(depth));
    }
    init_options(&options);
}

TEST(NofollowTrust, ReleaseReadInSinglePrecision) {
    struct Case {
        const char *sysname, *release;
        bool trusted;
    };
    // Rounding decides the borderline releases: 2.2 passes and 3.1 does not. Text after the number
    // is ignored, a release without a number is refused for a listed system, and a system name
    // that is not listed is trusted whatever its release.
    const Case cases[] = {
        {"Linux", "2.2", true}, // (float)2.2 is just above 2.2
        {"Linux", "2.2.0-pre1", true},
        {"Linux", "2.1.132", false},
        {"Linux", "6.18.44-fc-v4990", true},
        {"Linux", "junk", false},
        {"FreeBSD", "3.1", false}, // (float)3.1 is just below 3.1
        {"FreeBSD", "3.1-RELEASE", false},
        {"FreeBSD", "3.2-RELEASE", true},
        {"FreeBSD", "14.0", true},
        {"linux", "1.0", true}, // the name must match exactly
        {"SunOS", "0.1", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.trusted, nofollow_trusted_for(c.sysname, c.release))
            << c.sysname << " " << c.release;
}

TEST(InitOptions, Defaults) {
    init_options(&options);
    EXPECT_TRUE(options.dir_before_contents);
    EXPECT_EQ(-1, options.max_depth);
    EXPECT_EQ(-1, options.min_depth);
    EXPECT_EQ(FOLLOW_NEVER, options.follow_mode);
    EXPECT_EQ(&stat_nofollow, options.stat_fn);
    EXPECT_EQ(locale_quoting_style, options.error_quoting_style);
    // Until something changes it, the day starts exactly 24 hours before the run, not at midnight.
    EXPECT_EQ(options.start_time.tv_sec - 86400, options.day_start.tv_sec);
    EXPECT_EQ(options.start_time.tv_nsec, options.day_start.tv_nsec);
    EXPECT_GE(options.start_time.tv_nsec, 0);
    EXPECT_LT(options.start_time.tv_nsec, 1000000000);
    // The start time is held in whole microseconds, so the last three digits of its nanoseconds
    // are zero.
    EXPECT_EQ(0, options.start_time.tv_nsec % 1000);
}

} // namespace

namespace {

TEST(InitOptions, PosixlyCorrectEvenWhenEmpty) {
    const char *saved = getenv("POSIXLY_CORRECT");
    // Copied before the first setenv, which may invalidate the pointer; `saved` itself then serves
    // only to tell whether the variable existed.
    const std::string saved_value = saved ? saved : "";
    // The variable's presence is what counts: an empty value must select POSIX mode, silence
    // warnings and give 512-byte blocks just as "1" does.
    for (const char *value : {"", "1"}) {
        setenv("POSIXLY_CORRECT", value, 1);
        init_options(&options);
        EXPECT_TRUE(options.posix_mode) << "'" << value << "'";
        EXPECT_FALSE(options.warnings);
        EXPECT_EQ(512, options.print_block_size);
    }
    unsetenv("POSIXLY_CORRECT");
    init_options(&options);
    EXPECT_FALSE(options.posix_mode);
    EXPECT_EQ(1024, options.print_block_size);
    if (saved)
        setenv("POSIXLY_CORRECT", saved_value.c_str(), 1);
    // Run after the variable is put back, so the global options match the real environment again.
    init_options(&options);
}

} // namespace
