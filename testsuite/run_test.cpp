// The run sequence, the leading options, the environment read at start-up and
// the status routines as a whole run shows them.
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

const std::string kDebugHelp =
    "Valid arguments for -D:\n"
    "help       Explain the various -D options\n"
    "tree       Display the expression tree\n"
    "search     Navigate the directory tree verbosely\n"
    "stat       Trace calls to stat(2) and lstat(2)\n"
    "rates      Indicate how often each predicate succeeded\n"
    "opt        Show diagnostic information relating to optimisation\n"
    "exec       Show diagnostic information relating to -exec, -execdir, -ok and -okdir\n"
    "threads    Report the directories, statuses and descriptors of the threads reading ahead\n";

std::string too_high(const std::string &level) {
    return diag("Optimisation level " + level +
                " is too high.  If you want to find files very quickly, consider using Nybo "
                "locate.");
}

// Every message of the leading options; all of them end the run before the
// expression is looked at.
TEST(LeadingOptions, MessagesAndExitStatus) {
    const std::string empty_d = diag("Empty argument to the -D option.");
    const std::string no_level =
        diag("The -O option must be immediately followed by a decimal integer");
    const std::string not_decimal = diag("Please specify a decimal number immediately after -O");
    const std::string duve =
        diag("The environment variable DUVE_BLOCK_SIZE is not supported, the only thing that "
             "affects the block size is the POSIXLY_CORRECT environment variable");
    expect_cases({
        {{"-D", "help"}, kDebugHelp, "", 0},
        // Later words are never looked at.
        {{"-D", "help", "-O3x", "(", "-bogus"}, kDebugHelp, "", 0},
        {{"-D", "tree,help"}, kDebugHelp, "", 0},
        {{"-D", "bogus,help"}, kDebugHelp, diag("Ignoring unrecognised debug flag `bogus'"), 0},
        {{"-D", "it's,,help"}, kDebugHelp, diag("Ignoring unrecognised debug flag `it\\'s'"), 0},
        {{"-D", "tree", "-D", "help", "-Ox"}, kDebugHelp, "", 0},
        {{"-D", ","}, "", empty_d, 1},
        {{"-D", ",,,"}, "", empty_d, 1},
        {{"-D", ""}, "", empty_d, 1},
        {{"-D"}, "", empty_d, 1},
        {{"-L", "-D"}, "", empty_d, 1},
        {{"-O"}, "", no_level, 1},
        {{"-O", "-3"}, "", no_level, 1},
        {{"-O", "3"}, "", no_level, 1},
        {{"-Ox"}, "", not_decimal, 1},
        {{"-O-3"}, "", not_decimal, 1},
        {{"-O+3"}, "", not_decimal, 1},
        {{"-O 3"}, "", not_decimal, 1},
        {{"-O3x"}, "", diag("Invalid optimisation level 3x"), 1},
        {{"-O3 "}, "", diag("Invalid optimisation level 3 "), 1},
        {{"-O65536"}, "", too_high("65536"), 1},
        {{"-O4294967295"}, "", too_high("4294967295"), 1},
        {{"-O18446744073709551615"}, "", too_high("18446744073709551615"), 1},
        {{"-O18446744073709551616"},
         "",
         diag("Invalid optimisation level 18446744073709551616: Numerical result out of range"),
         1},
        {{"-O1", "-O99999x", "-O65536"}, "", diag("Invalid optimisation level 99999x"), 1},
        {{"-D", "bogus", "-Ox"},
         "",
         diag("Ignoring unrecognised debug flag `bogus'") + not_decimal,
         1},
        {{"-j"}, "", diag("The -j option must be immediately followed by a decimal integer"), 1},
        {{"-j", "4"},
         "",
         diag("The -j option must be immediately followed by a decimal integer"),
         1},
        {{"-jx"}, "", diag("Please specify a decimal number immediately after -j"), 1},
        {{"-j-2"}, "", diag("Please specify a decimal number immediately after -j"), 1},
        {{"-j4x"}, "", diag("Invalid number of threads 4x"), 1},
        {{"-j0"}, "", diag("The number of threads must be at least 1"), 1},
        {{"-j00"}, "", diag("The number of threads must be at least 1"), 1},
        {{"-j65"}, "", diag("Number of threads 65 is too high; at most 64 are allowed"), 1},
        {{"-j99999999999999999999"},
         "",
         diag("Invalid number of threads 99999999999999999999: Numerical result out of range"),
         1},
        // DUVE_BLOCK_SIZE, even empty, stops the run before the leading options.
        {{"-D", "help"}, "", duve, 1, with_env({"DUVE_BLOCK_SIZE="})},
        {{"-Ox"}, "", duve, 1, with_env({"DUVE_BLOCK_SIZE=1k"})},
    });
}

// The leading options that let the run go on, and where the expression begins.
TEST(LeadingOptions, AcceptedOptionsAndEndOfOptions) {
    TempTree t;
    t.file("d/f");
    RunOptions in_root{.cwd = t.root()};
    expect_cases({
        {{"-O0", "-O3", "-O65535", "d", "-maxdepth", "0"}, "d\n", "", 0, in_root},
        {{"-j1", "-L", "-j64", "-j3", "d"}, "d\nd/f\n", "", 0, in_root},
        {{"-D", "bogus", "-P", "d", "-maxdepth", "0"},
         "d\n",
         diag("Ignoring unrecognised debug flag `bogus'"),
         0,
         in_root},
        {{"--", "d", "-maxdepth", "0"}, "d\n", "", 0, in_root},
        // After "--" an expression word begins the expression: "." is searched.
        {{"--", "-maxdepth", "0"}, ".\n", "", 0, in_root},
        {{"-L", "--", "-L"}, "", diag("unknown predicate `-L'"), 1, in_root},
        {{"--", "--"}, "", diag("unknown predicate `--'"), 1, in_root},
        // Combined forms are not leading options.
        {{"-HL", "d"}, "", diag("unknown predicate `-HL'"), 1, in_root},
    });
}

// top/ln and the start point ln2 both point to the directory tgt.
TEST(LeadingOptions, LastLinkModeWins) {
    TempTree t;
    t.file("tgt/inner");
    t.symlink("top/ln", "../tgt");
    t.symlink("ln2", "tgt");
    RunOptions in_root{.cwd = t.root()};
    const std::string followed = "top\ntop/ln\ntop/ln/inner\n";
    const std::string not_followed = "top\ntop/ln\n";
    struct LinkCase {
        std::vector<std::string> modes;
        std::string start, out;
    };
    const LinkCase cases[] = {
        {{"-H", "-L"}, "top", followed},           {{"-P", "-L"}, "top", followed},
        {{"-L", "-P"}, "top", not_followed},       {{"-L", "-H"}, "top", not_followed},
        {{"-L", "-H"}, "ln2", "ln2\nln2/inner\n"}, {{"-H", "-P"}, "ln2", "ln2\n"},
    };
    for (const LinkCase &c : cases) {
        std::vector<std::string> args = c.modes;
        args.push_back(c.start);
        SCOPED_TRACE(words(args));
        EXPECT_RAN_SORTED(dirquest(args, in_root), c.out, "", 0);
    }
}

// POSIXLY_CORRECT, present even when empty, and a standard input that is not a
// terminal turn warnings off by default; -warn turns them back on.
TEST(Environment, WarningsDefault) {
    TempTree t;
    t.dir("d");
    const std::string late_option =
        diag("warning: you have specified the -maxdepth option after a non-option argument "
             "-print, but options are not positional (-maxdepth affects tests specified before "
             "it as well as those specified after it).  Please specify options before other "
             "arguments.\n");
    const std::vector<std::string> args = {"d", "-print", "-maxdepth", "0"};
    std::vector<std::string> with_warn = {"d", "-warn", "-print", "-maxdepth", "0"};
    RunOptions tty{.cwd = t.root(), .input_tty = true};
    RunOptions pipe{.cwd = t.root()};
    RunOptions posix_tty = with_env({"POSIXLY_CORRECT="}, tty);
    RunOptions posix_pipe = with_env({"POSIXLY_CORRECT="}, pipe);
    expect_cases({
        {args, "d\n", late_option, 0, tty},
        {args, "d\n", "", 0, posix_tty},
        {args, "d\n", "", 0, pipe},
        {with_warn, "d\n", late_option, 0, pipe},
        {with_warn, "d\n", late_option, 0, posix_pipe},
    });
}

TEST(RunSequence, StartPoints) {
    TempTree t;
    t.file("a/x");
    t.file("b/y");
    t.dir("-");
    t.dir(")");
    t.dir(",");
    RunOptions in_root{.cwd = t.root()};
    expect_cases({
        // Each start point completely, in command-line order.
        {{"b", "a", "-print"}, "b\nb/y\na\na/x\n", "", 0, in_root},
        // A lone -, ) or , before the expression is a start point.
        {{"-", ")", ",", "-maxdepth", "0"}, "-\n)\n,\n", "", 0, in_root},
        // An expression word first: only "." is searched.
        {{"-maxdepth", "0"}, ".\n", "", 0, in_root},
        {{"(", "-maxdepth", "0", ")"}, ".\n", "", 0, in_root},
        {{"!", "-maxdepth", "0"}, "", "", 0, in_root},
        // A missing start point is reported; the others are still walked.
        {{"a", "missing", "b", "-maxdepth", "0"},
         "a\nb\n",
         diag("`missing': No such file or directory"),
         1,
         in_root},
    });
    auto r = dirquest({}, in_root);
    EXPECT_RAN_SORTED(r, ".\n./-\n./)\n./,\n./a\n./a/x\n./b\n./b/y\n", "", 0);
}

// A batch that never filled up runs after the last start point.
TEST(RunSequence, PendingBatchRunsAtTheEnd) {
    TempTree t;
    t.file("d/f");
    EXPECT_RAN(dirquest({"d", "-exec", "echo", "{}", "+"}, RunOptions{.cwd = t.root()}), "d d/f\n",
               "", 0);
}

// Every destination is closed at the end, in expression order; a lost write is
// reported with its name and the run still ends normally.
TEST(RunSequence, DestinationsClosedAtTheEnd) {
    TempTree t;
    t.dir("d");
    EXPECT_RAN(dirquest({"d", "-maxdepth", "0", "-fprint", "/dev/full", ",", "-fprint0",
                         "//dev/full", ",", "-print"},
                        RunOptions{.cwd = t.root()}),
               "d\n",
               diag("`/dev/full': No space left on device") +
                   diag("`//dev/full': No space left on device"),
               1);
}

// The start directory can be neither opened nor named: it has no read permission
// and has been removed.
TEST(RunSequence, CannotGetCurrentDirectory) {
    TempTree t;
    t.dir("gone", 0300);
    t.give_to_unprivileged();
    const std::string program = reachable_copy(DQ);
    auto r = run("/bin/sh", {"-c", "cd gone && rmdir ../gone && exec \"$0\" -maxdepth 0", program},
                 RunOptions{.cwd = t.root(), .unprivileged = true});
    EXPECT_RAN(r, "", program + ": cannot get current directory: No such file or directory\n", 1);
}

// -D stat shows every status call made through the run's status routine. Under
// -P the walker gives directories their status and the files none, so -lname
// reads the file's status itself, by its name in its directory.
TEST(DebugStat, TraceLines) {
    TempTree t;
    t.file("d/f");
    RunOptions in_root{.cwd = t.root()};
    expect_cases({
        {{"-D", "stat", "d", "!", "-lname", "x"}, "d\nd/f\n", "debug_stat (f)\n", 0, in_root},
        {{"d", "!", "-lname", "x"}, "d\nd/f\n", "", 0, in_root},
    });
}

// Under -L a dangling reference file falls back on the link itself.
TEST(DebugStat, FallbackOnDanglingReference) {
    TempTree t;
    t.symlink("e/dead", "nowhere");
    t.set_times("e/dead", 1000, 1000);
    RunOptions in_root{.cwd = t.root()};
    expect_cases({
        {{"-L", "-D", "stat", "e", "-maxdepth", "0", "-newer", "e/dead"},
         "e\n",
         "debug_stat (e/dead)\n"
         "fallback_stat(): stat(e/dead) failed; falling back on lstat()\n",
         0,
         in_root},
        {{"-D", "stat", "-L", "e", "-maxdepth", "0", "-newer", "e/dead"},
         "e\n",
         "debug_stat (e/dead)\n"
         "fallback_stat(): stat(e/dead) failed; falling back on lstat()\n",
         0,
         in_root},
        // Without -D stat the fallback is silent.
        {{"-L", "e", "-maxdepth", "0", "-newer", "e/dead"}, "e\n", "", 0, in_root},
    });
}

// A file that vanishes between the reading of its directory and its evaluation,
// before a test that needs its status (the directory record gives its type, so
// -type would not ask).
TEST(ObtainStatus, VanishedFile) {
    TempTree t;
    t.file("d/victim");
    RunOptions in_root{.cwd = t.root()};
    expect_cases({
        {{"d", "-name", "victim", "-exec", "rm", "{}", ";", "-links", "1"},
         "",
         diag("`d/victim': No such file or directory"),
         1,
         in_root},
    });
    t.file("d/victim");
    expect_cases({
        {{"d", "-ignore_readdir_race", "-name", "victim", "-exec", "rm", "{}", ";", "-links", "1"},
         "",
         "",
         0,
         in_root},
    });
}

} // namespace
