// The shell completions, each asked in its own shell to complete command lines:
// bash's sourced in a bash child and called the way its programmable completion
// would; zsh's through its completion system in an interactive zsh on a
// pseudo-terminal (testsuite/zsh_complete); fish's with `complete -C`. The zsh and
// fish ones must offer what the bash one offers.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "requirements.h"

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

// The command line of `words`, for the shells that take it as typed.
std::string typed(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// The candidates the zsh completion in `dir` offers for each of `lines`, sorted.
std::vector<std::string> complete_in_zsh(const std::vector<std::string> &lines, const TempTree &t,
                                         const std::string &dir = BUILD_DIR "/completion") {
    std::vector<std::string> args = {dir};
    args.insert(args.end(), lines.begin(), lines.end());
    const Result r = run(SOURCE_DIR "/testsuite/zsh_complete", args,
                         with_env({"HOME=" + t.path("home")}, in(t)));
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> answers(1);
    std::istringstream out(r.out);
    for (std::string candidate; std::getline(out, candidate);) {
        if (candidate == "<<end>>")
            answers.emplace_back();
        else
            answers.back() += candidate + "\n";
    }
    answers.pop_back();
    EXPECT_EQ(lines.size(), answers.size()) << r.out;
    answers.resize(lines.size());
    return answers;
}

std::string complete_in_zsh(const std::string &line, const TempTree &t,
                            const std::string &dir = BUILD_DIR "/completion") {
    return complete_in_zsh(std::vector<std::string>{line}, t, dir)[0];
}

// The candidates the fish completion in `dir` offers for `line`, sorted, without
// the descriptions fish adds and the slash it puts after directories.
std::string complete_in_fish(const std::string &line, const TempTree &t,
                             const std::string &dir = BUILD_DIR "/completion") {
    std::string quoted;
    for (char c : line)
        quoted += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    const std::string script = "set fish_complete_path '" + dir + "' $fish_complete_path; " +
                               "complete -C '" + quoted + "'";
    // fish loads the completions only of a command it finds.
    const std::string bin = DQ.substr(0, DQ.rfind('/'));
    const Result r =
        run("/usr/bin/env", {"fish", "--no-config", "-c", script},
            with_env({"HOME=" + t.path("home"), "PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin"},
                     in(t)));
    EXPECT_EQ(0, r.status) << line << ": " << r.err;
    std::string out;
    std::istringstream lines(r.out);
    for (std::string candidate; std::getline(lines, candidate);) {
        candidate = candidate.substr(0, candidate.find('\t'));
        if (candidate.size() > 1 && candidate.back() == '/')
            candidate.pop_back();
        out += candidate + "\n";
    }
    return sorted_lines(out);
}

// Command lines whose candidates every shell must agree on, in a tree with a few
// files; bash's answers are checked against fixed ones in the tests below.
const std::vector<std::vector<std::string>> shared_lines = {
    {"dirquest", "-D", "tr"},
    {"dirquest", "-H", "-D", "e"},
    {"dirquest", "-"},
    {"dirquest", "-L", "-O3", "-"},
    {"dirquest", ".", "-"},
    {"dirquest", "--", "-"},
    {"dirquest", ".", "-regextype", "posix-e"},
    {"dirquest", ".", "-regextype", ""},
    {"dirquest", ".", "-type", ""},
    {"dirquest", ".", "-xtype", "d"},
    {"dirquest", ".", "-maxdepth", ""},
    {"dirquest", ".", "-newerat", "b"},
    {"dirquest", ".", "-newerB"},
    {"dirquest", "al"},
    {"dirquest", ".", "-newer", "b"},
    {"dirquest", ".", "-name", "alp"},
    {"dirquest", ".", "-fstype", ""},
    {"dirquest", ".", "-user", "ro"},
    {"dirquest", ".", "-group", "ro"},
    {"dirquest", ".", "-exec", "rm", "be"},
    {"dirquest", ".", "-exec", "rm", "-f", "-"},
    {"dirquest", ".", "-exec", "rm", "{}", "\\;", "-nam"},
    {"dirquest", ".", "-exec", "rm", "{}", "';'", ""},
    {"dirquest", ".", "-execdir", "rm", "{}", "+", "-pr"},
    {"dirquest", ".", "-ok", "rm", "+", "al"},
};

void fill_shared_tree(TempTree &t) {
    t.file("alpha.c");
    t.dir("alps");
    t.file("beta");
    t.dir("home");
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

// The command of -exec and the like completes as a command, then as files, up to its
// terminator; after it only the expression can go on, even before a dash is typed.
TEST(BashCompletion, CommandsUpToTheirTerminatorThenPrimaries) {
    TempTree t;
    fill_shared_tree(t);
    const struct {
        std::vector<std::string> words;
        std::string candidates;
    } cases[] = {
        {{"dirquest", ".", "-exec", "rm", "be"}, "beta\n"},
        {{"dirquest", ".", "-okdir", "rm", "-f", "-"}, ""},
        // "+" ends the command only after "{}".
        {{"dirquest", ".", "-ok", "rm", "+", "al"}, "alpha.c\nalps\n"},
        {{"dirquest", ".", "-exec", "rm", "{}", "\\;", "-nam"}, "-name\n"},
        {{"dirquest", ".", "-exec", "rm", "{}", "\";\"", "-nam"}, "-name\n"},
        {{"dirquest", ".", "-execdir", "rm", "{}", "+", "-pr"},
         "-print\n-print0\n-printf\n-prune\n"},
        // A second command after the first.
        {{"dirquest", ".", "-exec", "rm", "{}", "+", "-exec", "mv", "al"}, "alpha.c\nalps\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.candidates, complete(c.words, in(t))) << words(c.words);
    for (const char *terminator : {"\\;", "';'"}) {
        const std::string after = complete({"dirquest", ".", "-exec", "rm", "{}", terminator, ""});
        EXPECT_TRUE(offers(after, "-name")) << terminator;
        EXPECT_TRUE(offers(after, "(")) << terminator;
        EXPECT_FALSE(offers(after, "-H")) << terminator;
        EXPECT_FALSE(offers(after, "beta")) << terminator;
    }
    EXPECT_TRUE(offers(complete({"dirquest", ".", "-exec", "ech"}), "echo"));
    EXPECT_TRUE(
        offers(complete({"dirquest", ".", "-exec", "rm", "{}", "+", "-ok", "ech"}), "echo"));
}

// -fstype offers the file system types the kernel knows.
TEST(BashCompletion, FileSystemTypesOfTheKernel) {
    std::ifstream filesystems("/proc/filesystems");
    std::string kernel;
    for (std::string line; std::getline(filesystems, line);)
        kernel += line.substr(line.find('\t') + 1) + "\n";
    ASSERT_NE("", kernel);
    EXPECT_EQ(sorted_lines(kernel), complete({"dirquest", ".", "-fstype", ""}));
}

TEST(ZshCompletion, OffersWhatBashOffers) {
    REQUIRE_TOOL("zsh", "zsh");
    TempTree t;
    fill_shared_tree(t);
    std::vector<std::string> lines;
    for (const auto &line : shared_lines)
        lines.push_back(typed(line));
    // zsh completes the last name of a -D list on its own, keeping what is before it.
    lines.push_back("dirquest -D tree,s");
    lines.push_back("dirquest . -exec ech");
    const std::vector<std::string> answers = complete_in_zsh(lines, t);
    for (size_t k = 0; k < shared_lines.size(); ++k)
        EXPECT_EQ(complete(shared_lines[k], in(t)), answers[k]) << lines[k];
    EXPECT_EQ("search\nstat\n", answers[shared_lines.size()]);
    EXPECT_TRUE(offers(answers[shared_lines.size() + 1], "echo"));
}

TEST(FishCompletion, OffersWhatBashOffers) {
    REQUIRE_TOOL("fish", "fish");
    TempTree t;
    fill_shared_tree(t);
    for (const auto &line : shared_lines)
        EXPECT_EQ(complete(line, in(t)), complete_in_fish(typed(line), t)) << typed(line);
    EXPECT_EQ("tree,search\ntree,stat\n", complete_in_fish("dirquest -D tree,s", t));
    EXPECT_TRUE(offers(complete_in_fish("dirquest . -exec ech", t), "echo"));
}

// make install puts the zsh and fish completions where those shells look below the
// prefix, and each shell finds them there.
TEST(ShellCompletions, InstalledWhereEachShellLooks) {
    REQUIRE_TOOL("zsh", "zsh");
    REQUIRE_TOOL("fish", "fish");
    TempTree t;
    t.dir("home");
    const Result r = run("/usr/bin/env", {"cmake", "--install", BUILD_DIR, "--prefix", t.root()});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("tree\n", complete_in_zsh("dirquest -D tr", t, t.path("share/zsh/site-functions")));
    EXPECT_EQ("tree\n",
              complete_in_fish("dirquest -D tr", t, t.path("share/fish/vendor_completions.d")));
}
