// The bash completion, sourced in a bash child and asked to complete command lines
// the way bash's programmable completion would.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// The candidates _dirquest offers for the last of `words` (words[0] is the command),
// sorted, one per line.
std::string complete(const std::vector<std::string> &words, const RunOptions &opts = {}) {
    // Run with `bash -c`, so `$0` is the completion file and `$@` the words. The function gets
    // what bash passes it: the command, the word being completed and the one before it.
    // {"dirquest", "-D", "tr"} gives COMP_CWORD 2 and the arguments dirquest, tr, -D. At least two
    // words are needed for there to be a word before the last.
    const std::string script =
        "source \"$0\" || exit 1\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_dirquest dirquest \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The startup files are kept out, so a user's own completions cannot change the result. The
    // path right after the script becomes `$0`; without it the command word would be taken for
    // that and COMP_WORDS would start one word late.
    std::vector<std::string> args = {"--norc", "--noprofile", "-c", script,
                                     SOURCE_DIR "/completion/dirquest.bash"};
    args.insert(args.end(), words.begin(), words.end());
    const Result r = run("/bin/bash", args, opts);
    EXPECT_EQ("", r.err) << words.back();
    EXPECT_EQ(0, r.status) << words.back();
    // With an empty COMPREPLY, printf still runs its format once and prints a bare newline, which
    // here means no candidates.
    return sorted_lines(r.out == "\n" ? "" : r.out);
}

// Compares whole lines, so "-newer" is not found in a list that holds only "-newerBB".
bool offers(const std::string &candidates, const std::string &word) {
    std::istringstream lines(candidates);
    std::string line;
    while (std::getline(lines, line))
        if (line == word)
            return true;
    return false;
}

} // namespace

TEST(BashCompletion, WordsForEachPlace) {
    TempTree t;
    t.file("alpha.c");
    t.dir("alps");
    t.file("beta");
    t.file("my file");
    const struct {
        // The last word is the one to complete; an empty one asks for everything valid in that
        // place.
        std::vector<std::string> words;
        // The full list, so a candidate too many fails as well. Each replaces the whole word:
        // "tree,s" yields "tree,search", not "search".
        std::string candidates;
    } cases[] = {
        {{"dirquest", "-D", "tr"}, "tree\n"},
        {{"dirquest", "-D", "tree,s"}, "tree,search\ntree,stat\n"},
        {{"dirquest", "-H", "-D", "e"}, "exec\n"},
        {{"dirquest", ".", "-regextype", "posix-e"}, "posix-egrep\nposix-extended\n"},
        {{"dirquest", ".", "-regextype", ""},
         "awk\ned\negrep\ngrep\nnybo-awk\npathkit-default\nposix-awk\nposix-basic\n"
         "posix-egrep\nposix-extended\nposix-minimal-basic\nquill\nsed\n"},
        {{"dirquest", ".", "-type", ""}, "b\nc\nd\nf\nl\np\ns\n"},
        {{"dirquest", ".", "-xtype", "d"}, "d\n"},
        {{"dirquest", ".", "-maxdepth", ""}, ""},
        {{"dirquest", ".", "-size", "1"}, ""},
        // File names elsewhere, spaces and all.
        {{"dirquest", "al"}, "alpha.c\nalps\n"},
        {{"dirquest", "-L", "my"}, "my file\n"},
        {{"dirquest", ".", "-newer", "b"}, "beta\n"},
        {{"dirquest", ".", "-newermB", "b"}, "beta\n"},
        {{"dirquest", ".", "-newerat", "b"}, ""},
        {{"dirquest", ".", "-newerB"}, "-newerBB\n-newerBa\n-newerBc\n-newerBm\n-newerBt\n"},
        {{"dirquest", ".", "-name", "alp"}, "alpha.c\nalps\n"},
        {{"dirquest", ".", "-regextype", "sed", "-fprint", "be"}, "beta\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.candidates, complete(c.words, in(t))) << words(c.words);
}

TEST(BashCompletion, LeadingOptionsOnlyBeforeTheStartPoints) {
    const struct {
        std::vector<std::string> words;
        bool leading;
    } cases[] = {
        {{"dirquest", "-"}, true},
        {{"dirquest", "-L", "-O3", "-D", "tree", "-"}, true},
        {{"dirquest", "-j4", "-P", "-"}, true},
        {{"dirquest", ".", "-"}, false},
        {{"dirquest", "--", "-"}, false},
        {{"dirquest", "-P", "src", "-name", "x", "-"}, false},
    };
    for (const auto &c : cases) {
        const std::string candidates = complete(c.words);
        EXPECT_EQ(c.leading, offers(candidates, "-H")) << words(c.words);
        EXPECT_EQ(c.leading, offers(candidates, "-D")) << words(c.words);
        // Expected in both kinds of place, so a row with `leading` false cannot pass merely
        // because nothing was offered.
        for (const char *primary : {"-name", "-regextype", "-iregex", "-newer", "--help", "-not"})
            EXPECT_TRUE(offers(candidates, primary)) << words(c.words) << " " << primary;
    }
    EXPECT_EQ("-regex\n-regextype\n", complete({"dirquest", ".", "-regex"}));
}

TEST(BashCompletion, UsersGroupsAndCommands) {
    // Accounts, groups and commands differ between systems, so one expected name is looked for
    // instead of comparing the full list.
    EXPECT_TRUE(offers(complete({"dirquest", ".", "-user", "ro"}), "root"));
    EXPECT_TRUE(offers(complete({"dirquest", ".", "-group", "ro"}), "root"));
    EXPECT_FALSE(offers(complete({"dirquest", ".", "-group", "ro"}), "beta"));
    EXPECT_TRUE(offers(complete({"dirquest", ".", "-exec", "ech"}), "echo"));
}

// Installed where bash-completion looks for a command's completion.
TEST(BashCompletion, InstalledForTheCommand) {
    TempTree t;
    // The temporary tree is the prefix, which keeps the installation out of the system's
    // directories and removes the need for special rights.
    const Result r = run("/usr/bin/env", {"cmake", "--install", BUILD_DIR, "--prefix", t.root()});
    ASSERT_EQ(0, r.status) << r.err;
    // `complete -p` prints the registration made by sourcing the file, and fails if there is none.
    const Result sourced =
        run("/bin/bash", {"--norc", "-c", "source \"$0\" && complete -p dirquest",
                          t.path("share/bash-completion/completions/dirquest")});
    EXPECT_RAN(sourced, "complete -F _dirquest dirquest\n", "", 0);
}
