/*
 * Checks the parts of command parsing that need no node and start no process: finding where a
 * command's words end, and splitting and judging a PATH value. Each table row gives an input with
 * its full expected result, so a refusal is checked for the index it reports as well as for its
 * reason.
 */
#include "actions/exec.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ScanCase {
    std::vector<std::string> words; // after the primary's name
    bool plus_terminates;           // -exec, -execdir
    bool refuse_in_utility;         // -execdir, -okdir
    CommandWordsError error;
    int end;
    bool batched;
    int placeholders;
};

// The pointers lead into the strings of the case, which outlives the call. The result holds only
// numbers and flags, so nothing dangles when argv goes away.
CommandWords scan(const ScanCase &c) {
    std::vector<char *> argv;
    for (const std::string &w : c.words)
        argv.push_back(const_cast<char *>(w.c_str()));
    // The scan has no count to go by and relies on this null to stop when no terminator is found.
    argv.push_back(nullptr);
    return scan_command_words(argv.data(), 0, c.plus_terminates, c.refuse_in_utility);
}

// Scanning starts at 0, so each expected end is an index into the listed words, and for a missing
// terminator it equals their number. With "echo {} {} +" the scan still reaches "+" at 3 and
// reports batched with two placeholders, because that refusal is decided after the loop.
TEST(ScanCommandWords, TerminatorsPlaceholdersAndRefusals) {
    const ScanCase cases[] = {
        {{"echo", "x{}y", ";"}, true, false, WORDS_OK, 2, false, 1},
        {{"echo", "{}", "{}", ";", "-print"}, true, false, WORDS_OK, 3, false, 2},
        // "+" terminates only right after a word holding "{}".
        {{"echo", "{}", "x", "+", ";"}, true, false, WORDS_OK, 4, false, 1},
        {{"echo", "{}", "x", "+"}, true, false, WORDS_NO_TERMINATOR, 4, false, 1},
        {{"echo", "a{}b", "+", "x"}, true, false, WORDS_OK, 2, true, 1},
        {{"{}", "+"}, true, false, WORDS_OK, 1, true, 1},
        {{"+", ";"}, true, false, WORDS_OK, 1, false, 0},
        // -ok and -okdir: "+" is always an ordinary word.
        {{"rm", "{}", "+", ";"}, false, false, WORDS_OK, 3, false, 1},
        {{"rm", "{}", "+"}, false, false, WORDS_NO_TERMINATOR, 3, false, 1},
        {{"echo", "{}", "{}", "+"}, true, false, WORDS_SEVERAL_PLACEHOLDERS, 3, true, 2},
        {{"echo", "{}", "x{}", "+"}, true, false, WORDS_SEVERAL_PLACEHOLDERS, 3, true, 2},
        {{";"}, true, false, WORDS_NO_UTILITY, 0, false, 0},
        {{}, true, false, WORDS_NO_TERMINATOR, 0, false, 0},
        {{"{}", ";"}, true, false, WORDS_OK, 1, false, 1},
        {{"{}", ";"}, true, true, WORDS_PLACEHOLDER_IN_UTILITY, 0, false, 0},
        {{"x{}", "+"}, true, true, WORDS_PLACEHOLDER_IN_UTILITY, 0, false, 0},
        // Refused as soon as it is seen, terminator or not.
        {{"{}"}, false, true, WORDS_PLACEHOLDER_IN_UTILITY, 0, false, 0},
        {{"cmd", "{}", ";"}, false, true, WORDS_OK, 2, false, 1},
        {{"cmd", "{", "}", ";"}, true, false, WORDS_OK, 3, false, 0},
    };
    for (const ScanCase &c : cases) {
        // The words are joined and quoted so that a failure shows which case it was.
        std::string line;
        for (const std::string &w : c.words)
            line += " '" + w + "'";
        const CommandWords got = scan(c);
        EXPECT_EQ(c.error, got.error) << line;
        EXPECT_EQ(c.end, got.end) << line;
        EXPECT_EQ(c.batched, got.batched) << line;
        EXPECT_EQ(c.placeholders, got.placeholder_words) << line;
    }
}

// A rejected path reports its first offending element, with an empty one shown as ".".
TEST(SearchPath, ElementsAndVerdicts) {
    const struct {
        const char *path;
        SearchPathVerdict verdict;
        const char *offender;
    } cases[] = {
        {"/bin:/usr/bin", SEARCH_PATH_SAFE, nullptr},
        {"/bin", SEARCH_PATH_SAFE, nullptr},
        {"/bin::/usr/bin", SEARCH_PATH_CURRENT_DIR, "."},
        {"/bin:", SEARCH_PATH_CURRENT_DIR, "."},
        {":/bin", SEARCH_PATH_CURRENT_DIR, "."},
        {".:/bin", SEARCH_PATH_CURRENT_DIR, "."},
        {"/bin:.", SEARCH_PATH_CURRENT_DIR, "."},
        {"bin:/usr/bin", SEARCH_PATH_RELATIVE, "bin"},
        {"/bin:./bin", SEARCH_PATH_RELATIVE, "./bin"},
        // The first offending element decides.
        {"bin:.", SEARCH_PATH_RELATIVE, "bin"},
        {".:bin", SEARCH_PATH_CURRENT_DIR, "."},
        // Set but empty: the command search would look in the current directory.
        {"", SEARCH_PATH_CURRENT_DIR, "."},
    };
    for (const auto &c : cases) {
        // Judging writes into the path, and the case holds a string literal, so each round works
        // on its own copy.
        std::string copy = c.path;
        // Starts as something other than null, so that the null expected for an accepted path must
        // have been written by the call.
        const char *offender = "unset";
        EXPECT_EQ(c.verdict, judge_search_path(copy.data(), &offender)) << '"' << c.path << '"';
        if (c.offender == nullptr) {
            EXPECT_EQ(nullptr, offender) << '"' << c.path << '"';
        } else {
            // Compared by content, as the offender points into the copy or at a static ".".
            EXPECT_STREQ(c.offender, offender) << '"' << c.path << '"';
        }
    }
}

// The empty element between the two colons and the one after the last colon both come out as ".",
// giving four elements from "a::/b:".
TEST(SearchPath, NextElementSplitsInPlace) {
    // An array rather than a pointer to a literal, since the colons are overwritten.
    char path[] = "a::/b:";
    char *cursor = path;
    std::vector<std::string> elements;
    while (char *element = next_path_element(&cursor))
        elements.push_back(element);
    EXPECT_EQ((std::vector<std::string>{"a", ".", "/b", "."}), elements);
}

} // namespace
