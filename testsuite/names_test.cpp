// The name, path and link-target tests.
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;

TEST(NameTests, PatternsAgainstNamesAndPaths) {
    TempTree t;
    t.file("r/.hidden.c");
    t.file("r/main.c");
    // Two names that differ only in case tell -name from -iname; the file system must be
    // case-sensitive to hold both.
    t.file("r/Foo");
    t.file("r/foo");
    // Deep enough that r/x*y can match only if the asterisk crosses several slashes.
    t.file("r/x/1/2/y");
    t.file("r/a/b");
    // The asterisk is part of the file name. The pattern reaches the program as star\*, where the
    // backslash makes it an ordinary character.
    t.file("r/star*");
    // Nothing called `target` exists: the link tests compare the text stored in the link, so a
    // dangling link serves as well.
    t.symlink("r/ln", "target");
    const std::vector<OutputCase> cases = {
        // Leading periods are not special.
        {{"r", "-name", "*.c"}, "r/.hidden.c\nr/main.c\n"},
        {{"r", "-name", "?main.c"}, ""},
        {{"r", "-name", "[.m]*.c"}, "r/.hidden.c\nr/main.c\n"},
        {{"r", "-name", "[!.]*.c"}, "r/main.c\n"},
        {{"r", "-name", "[[:upper:]]*"}, "r/Foo\n"},
        {{"r", "-name", "star\\*"}, "r/star*\n"},
        {{"r", "-name", "foo"}, "r/foo\n"},
        {{"r", "-iname", "FOO"}, "r/Foo\nr/foo\n"},
        // Only the base name is used, so a pattern never spans components.
        {{"r", "-name", "a*b"}, ""},
        {{"r", "-name", "r"}, "r\n"},
        // Path patterns see the whole path, and '*' matches '/'.
        {{"r", "-path", "r/x*y"}, "r/x/1/2/y\n"},
        {{"r", "-wholename", "r/x*y"}, "r/x/1/2/y\n"},
        {{"r", "-path", "R/X*Y"}, ""},
        {{"r", "-ipath", "R/X*Y"}, "r/x/1/2/y\n"},
        {{"r", "-iwholename", "R/X*Y"}, "r/x/1/2/y\n"},
        {{"r", "-path", "x*"}, ""},
        {{"r", "-path", "*/a/?"}, "r/a/b\n"},
        // Link targets: only links match, whatever their target's type.
        {{"r", "-lname", "*"}, "r/ln\n"},
        {{"r", "-lname", "TARGET"}, ""},
        {{"r", "-ilname", "TARGET"}, "r/ln\n"},
        {{"r", "-lname", "*a*"}, "r/ln\n"},
    };
    // Sorted comparison, because the order of entries within a directory is not fixed.
    expect_outputs(cases, in(t), Order::Sorted);
}

// Trailing slashes are dropped to find the base name, yet the path is printed just as it was
// typed. The file x inside `d` must not match, so each run prints at most the start point.
TEST(NameTests, BaseNameOfUnusualStartPoints) {
    TempTree t;
    t.file("d/x");
    EXPECT_RAN(dirquest({"d/", "-name", "d"}, in(t)), "d/\n", "", 0);
    EXPECT_RAN(dirquest({"d//", "-name", "d"}, in(t)), "d//\n", "", 0);
    EXPECT_RAN(dirquest({"./d", "-maxdepth", "0", "-name", "d"}, in(t)), "./d\n", "", 0);
    EXPECT_RAN(dirquest({".", "-maxdepth", "0", "-name", "."}, in(t)), ".\n", "", 0);
    EXPECT_RAN(dirquest({"/", "-maxdepth", "0", "-name", "/"}), "/\n", "", 0);
    // Exactly two slashes are a name of their own, which POSIX allows to be special, so `//`
    // matches "//" and not "/". Three or more count as a single slash, as the last case shows.
    EXPECT_RAN(dirquest({"//", "-maxdepth", "0", "-name", "//"}), "//\n", "", 0);
    EXPECT_RAN(dirquest({"//", "-maxdepth", "0", "-name", "/"}), "", "", 0);
    EXPECT_RAN(dirquest({"///", "-maxdepth", "0", "-name", "/"}), "///\n", "", 0);
}

// Below any start point the base name is the entry's own name, whatever slashes
// the start point ends with.
TEST(NameTests, BaseNameBelowUnusualStartPoints) {
    TempTree t;
    t.file("d/x");
    t.file("d/e/x");
    // The entry's name is joined without a further slash when the start point already ends in one:
    // `d/` gives d/x and `d//` gives d//x, while `./d` gets the slash it lacks.
    const std::vector<OutputCase> cases = {
        {{"d/", "-name", "x"}, "d/e/x\nd/x\n"},
        {{"d//", "-name", "x"}, "d//e/x\nd//x\n"},
        {{"./d", "-name", "e"}, "./d/e\n"},
        {{".", "-name", "x"}, "./d/e/x\n./d/x\n"},
        {{"-L", "d/", "-iname", "X"}, "d/e/x\nd/x\n"},
    };
    expect_outputs(cases, in(t), Order::Sorted);
    // The root directory also ends in a slash, so the path is /proc and not //proc.
    EXPECT_RAN(dirquest({"/", "-maxdepth", "1", "-name", "proc"}), "/proc\n", "", 0);
}

TEST(NameTests, LinkTargetsUnderEachMode) {
    TempTree t;
    // The directory, the file and both link targets all contain an x. What is left out of the
    // output is therefore left out for its type and not because the pattern failed to match.
    t.dir("d/somewhere_x");
    t.file("d/file_x");
    t.symlink("d/good", "somewhere_x");
    // A link that cannot be resolved stays a link even under -L, which is why it still matches
    // there.
    t.symlink("d/bad", "nowhere_x");
    EXPECT_RAN_SORTED(dirquest({"d", "-lname", "*x*"}, in(t)), "d/bad\nd/good\n", "", 0);
    // Under -L a link that resolves shows its target's type and never matches.
    EXPECT_RAN(dirquest({"-L", "d", "-lname", "*x*"}, in(t)), "d/bad\n", "", 0);
}

TEST(NameTests, LongLinkTargetIsMatchedWhole) {
    TempTree t;
    // 304 characters with the distinctive part at the end, so a target read only in part would
    // lose it.
    const std::string target = std::string(300, 'a') + "/END";
    t.symlink("d/long", target);
    EXPECT_RAN(dirquest({"d", "-lname", "*END"}, in(t)), "d/long\n", "", 0);
    EXPECT_RAN(dirquest({"d", "-lname", target}, in(t)), "d/long\n", "", 0);
    // A pattern has to match the whole target. These 260 letters are only its beginning, and would
    // match if the target were cut at that length.
    EXPECT_RAN(dirquest({"d", "-lname", std::string(260, 'a')}, in(t)), "", "", 0);
}

// A process that has exited but was not waited for keeps its /proc directory, and
// its "exe" link can no longer be read: readlink fails with ENOENT, for any user.
TEST(NameTests, UnreadableLinkTargetIsReportedQuotedAndFailsTheRun) {
    const pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        _exit(0);
    siginfo_t info;
    ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT));
    TempTree t;
    t.symlink("p\001q", "/proc/" + std::to_string(zombie));
    const std::vector<std::string> start = {"-H", "p\001q", "-maxdepth", "1", "-name", "exe"};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.begin(), start.begin(), start.end());
        return words;
    };
    const std::string err = diag("`p\\001q/exe': No such file or directory");
    expect_cases({{with({"-lname", "*"}), "", err, 1},
                  {with({"-ilname", "*"}), "", err, 1},
                  {with({"-printf", "[%l]\n"}), "[]\n", err, 1},
                  {with({"-fls", "/dev/null"}), "", err, 1}},
                 in(t));
    // Listed without an arrow.
    const Result r = dirquest(with({"-ls"}), in(t));
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(r.out.ends_with(" p\\001q/exe\n")) << r.out;
    waitpid(zombie, nullptr, 0);
}

TEST(NameTests, SlashInANamePatternWarns) {
    TempTree t;
    // The path a/b exists, and still the name test prints nothing, because the base name it
    // compares is only `b`.
    t.file("a/b");
    // The option appears as typed and the pattern is quoted twice, the second time inside a
    // suggested command.
    const std::string warning =
        DQ + ": warning: Unix filenames usually don't contain slashes (though pathnames do).  "
             "That means that '-iname `a/b'' will probably evaluate to false all the time on "
             "this system.  You might find the '-wholename' test more useful, or perhaps "
             "'-samefile'.  Alternatively, if you are using Nybo grep, you could use 'duve ... "
             "-print0 | grep -FzZ `a/b''.\n";
    // Input from a terminal turns warnings on by default; the next two runs show -warn turning
    // them on without one and -nowarn silencing them despite one. The exit status stays 0
    // throughout.
    EXPECT_RAN(dirquest({"a", "-iname", "a/b"}, in(t, {.input_tty = true})), "", warning, 0);
    EXPECT_RAN(dirquest({"a", "-warn", "-iname", "a/b"}, in(t)), "", warning, 0);
    EXPECT_RAN(dirquest({"a", "-nowarn", "-iname", "a/b"}, in(t, {.input_tty = true})), "", "", 0);
    // Standard input not a terminal: warnings are off; the path tests never warn.
    EXPECT_RAN(dirquest({"a", "-name", "a/b"}, in(t)), "", "", 0);
    EXPECT_RAN(dirquest({"a", "-path", "a/b"}, in(t, {.input_tty = true})), "a/b\n", "", 0);
}

// The missing argument is found while the command line is parsed, so the current directory is
// never walked and no tree is needed.
TEST(NameTests, MissingPattern) {
    EXPECT_RAN(dirquest({".", "-name"}), "", DQ + ": missing argument to `-name'\n", 1);
    EXPECT_RAN(dirquest({".", "-lname"}), "", DQ + ": missing argument to `-lname'\n", 1);
}
