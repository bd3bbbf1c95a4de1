// The command actions: -exec, -execdir, -ok, -okdir, in the single (";") and the
// batched ("+") form.
#include "harness.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace e2e;

namespace {

// Writes, for each run, its working directory, its argument count and its
// arguments, each ending in a NUL.
const char RECORDER[] = "#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$#\" \"$@\"\n";

// The same, with its first argument (a long filler word) shown by its length.
const char FILLER_RECORDER[] =
    "#!/bin/sh\nw=${#1}\nshift\nprintf '%s\\0' \"$(pwd -P)\" $(($# + 1)) \"$w\" \"$@\"\n";

std::string real_root(const TempTree &t) {
    char *resolved = realpath(t.root().c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : t.root();
    free(resolved);
    return result;
}

struct Command {
    std::string cwd; // relative to the tree's root: "." for the root itself
    std::vector<std::string> args;
};

// The commands the recorder saw, in order.
std::vector<Command> recorded(const std::string &out, const TempTree &t) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t nul; (nul = out.find('\0', from)) != std::string::npos; from = nul + 1)
        fields.push_back(out.substr(from, nul - from));
    EXPECT_EQ(from, out.size()) << "output that is not the recorder's";
    const std::string root = real_root(t);
    std::vector<Command> commands;
    for (size_t k = 0; k + 1 < fields.size();) {
        Command c;
        c.cwd = fields[k] == root                     ? "."
                : fields[k].rfind(root + "/", 0) == 0 ? fields[k].substr(root.size() + 1)
                                                      : fields[k];
        const size_t count = std::stoul(fields[k + 1]);
        k += 2;
        for (size_t n = 0; n < count && k < fields.size(); ++n)
            c.args.push_back(fields[k++]);
        commands.push_back(c);
    }
    return commands;
}

// "cwd [arg] [arg]", one line per command.
std::string render(const std::vector<Command> &commands) {
    std::string text;
    for (const Command &c : commands) {
        text += c.cwd;
        for (const std::string &a : c.args)
            text += " [" + a + "]";
        text += "\n";
    }
    return text;
}

std::string render_sorted(const std::vector<Command> &commands) {
    return sorted_lines(render(commands));
}

} // namespace

// The exact command lines the utility receives, for the forms of the command words.
TEST(Exec, CommandLines) {
    TempTree t;
    const std::string rec = t.file("bin/rec", RECORDER, 0755);
    t.file("d/f");
    const struct {
        std::vector<std::string> words;
        std::string commands;
    } cases[] = {
        {{"-exec", rec, "x{}y", ";"}, ". [xd/fy]\n"},
        {{"-exec", rec, "{}", "{}", ";"}, ". [d/f] [d/f]\n"},
        {{"-exec", rec, "{}{}", "{", "}", ";"}, ". [d/fd/f] [{] [}]\n"},
        // "+" not right after a word holding "{}" is an ordinary word.
        {{"-exec", rec, "{}", "x", "+", ";"}, ". [d/f] [x] [+]\n"},
        // Batched: the word holding "{}" gives way to the bare names.
        {{"-exec", rec, "a{}b", "+"}, ". [d/f]\n"},
        {{"-exec", rec, "-v", "{}", "+"}, ". [-v] [d/f]\n"},
        {{"-execdir", rec, "{}", ";"}, "d [./f]\n"},
        {{"-execdir", rec, "x{}y", "{}", ";"}, "d [x./fy] [./f]\n"},
        {{"-execdir", rec, "{}", "+"}, "d [./f]\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"d", "-name", "f"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(c.commands, render(recorded(r.out, t)));
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
}

TEST(Exec, RefusedCommandWords) {
    TempTree t;
    t.file("d/f");
    const std::string utility_message =
        diag("You may not use {} within the utility name for -execdir and -okdir, because this "
             "is a potential security problem.");
    expect_cases(
        {
            {{"d", "-exec", "echo", "{}", "x", "+"}, "", diag("missing argument to `-exec'"), 1},
            {{"d", "-ok", "echo", "{}", "+"}, "", diag("missing argument to `-ok'"), 1},
            {{"d", "-exec"}, "", diag("missing argument to `-exec'"), 1},
            {{"d", "-exec", ";"}, "", diag("invalid argument `;' to `-exec'"), 1},
            {{"d", "-execdir", "+"}, "", diag("missing argument to `-execdir'"), 1},
            {{"d", "-execdir", "{}", ";"}, "", utility_message, 1},
            {{"d", "-okdir", "x{}", ";"}, "", utility_message, 1},
            {{"d", "-execdir", "{}", "+"}, "", utility_message, 1},
            {{"d", "-exec", "echo", "{}", "{}", "+"},
             "",
             diag("Only one instance of {} is supported with -exec ... +"),
             1},
            {{"d", "-execdir", "echo", "{}", "a{}", "+"},
             "",
             diag("Only one instance of {} is supported with -execdir ... +"),
             1},
        },
        in(t));
}

// With no utility before "{}", the first name is the utility.
TEST(Exec, UtilityFromTheNames) {
    TempTree t;
    t.file("bin/rec", RECORDER, 0755);
    t.file("bin/x");
    Result r = dirquest({"bin/rec", "bin/x", "-exec", "{}", "+"}, in(t));
    EXPECT_EQ(". [bin/x]\n", render(recorded(r.out, t)));
    EXPECT_EQ(0, r.status);
    r = dirquest({"bin/rec", "-exec", "{}", ";"}, in(t));
    EXPECT_EQ(".\n", render(recorded(r.out, t)));
    EXPECT_EQ(0, r.status);
}

// -exec runs where the program started, -execdir where the file is, with "./name";
// a start point's access name is its own, and an absolute one has no "./".
TEST(Exec, WorkingDirectories) {
    TempTree t;
    const std::string rec = t.file("bin/rec", RECORDER, 0755);
    t.file("d/f");
    t.file("d/sub/g");
    Result r = dirquest({"d", "-exec", rec, "{}", ";"}, in(t));
    EXPECT_EQ(sorted_lines(". [d]\n. [d/f]\n. [d/sub]\n. [d/sub/g]\n"),
              render_sorted(recorded(r.out, t)));
    // One command per entry, each in its own directory, even in the batched form.
    for (const char *form : {";", "+"}) {
        SCOPED_TRACE(form);
        r = dirquest({"d", "-execdir", rec, "{}", form}, in(t));
        EXPECT_EQ(sorted_lines(". [./d]\nd [./f]\nd [./sub]\nd/sub [./g]\n"),
                  render_sorted(recorded(r.out, t)));
        EXPECT_EQ(0, r.status);
    }
    const std::string absolute = real_root(t) + "/d";
    r = dirquest({absolute, "-name", "[dg]", "-execdir", rec, "{}", ";"}, in(t));
    EXPECT_EQ(sorted_lines(". [" + absolute + "]\nd/sub [./g]\n"),
              render_sorted(recorded(r.out, t)));
    r = dirquest({"d/sub/g", "-execdir", rec, "{}", ";"}, in(t));
    EXPECT_EQ(". [./d/sub/g]\n", render(recorded(r.out, t)));
}

// The start directory cannot be opened (no read permission): -exec still runs its
// commands there.
TEST(Exec, StartDirectoryWithoutDescriptor) {
    TempTree t;
    t.file("top/d/f");
    t.chmod("top", 0311);
    t.give_to_unprivileged();
    RunOptions opts{.cwd = t.path("top"), .unprivileged = true};
    EXPECT_RAN(dirquest({"d", "-name", "f", "-exec", "pwd", ";"}, opts), real_root(t) + "/top\n",
               "", 0);
}

// What the program wrote comes before what its commands write.
TEST(Exec, OutputFlushedBeforeEachCommand) {
    TempTree t;
    t.file("d/f");
    EXPECT_RAN(dirquest({"d", "-print", "-exec", "echo", "run", "{}", ";"}, in(t)),
               "d\nrun d\nd/f\nrun d/f\n", "", 0);
    EXPECT_RAN(dirquest({"d", "-print", "-exec", "echo", "run", "{}", "+"}, in(t)),
               "d\nd/f\nrun d d/f\n", "", 0);
}

// A command inherits the standard streams only, not the program's own files.
TEST(Exec, CommandsInheritOnlyTheStandardStreams) {
    TempTree t;
    t.file("d/f");
    for (const char *action : {"-exec", "-execdir"}) {
        SCOPED_TRACE(action);
        EXPECT_RAN(dirquest({"d", "-name", "f", "-fprint", t.path("list"), "-fls", t.path("ls"),
                             action, "sh", "-c", "ls /proc/$$/fd", ";"},
                            in(t)),
                   "0\n1\n2\n", "", 0);
    }
}

// Exit status, a utility that cannot be run and a signal, in both forms: the single
// form's truth value (shown by -print) and the run's exit status. A command that
// could not be run, like one killed by a signal, fails the run.
TEST(Exec, Outcomes) {
    TempTree t;
    t.file("f");
    t.file("bin/noexec", "#!/bin/sh\n", 0644);
    // No "#!" line: run by the shell, as the exec family does.
    t.file("bin/plain", "echo plain $1\n", 0755);
    const std::string crash = "kill -9 $$";
    const std::string killed = diag("`sh' terminated by signal 9");
    const std::string missing = diag("`nosuch': No such file or directory");
    const std::string denied = diag("`bin/noexec': Permission denied");
    expect_cases(
        {
            {{"f", "-exec", "true", ";", "-print"}, "f\n", "", 0},
            {{"f", "-exec", "false", ";", "-print"}, "", "", 0},
            {{"f", "-exec", "nosuch", ";", "-print"}, "", missing, 1},
            {{"f", "-exec", "bin/noexec", ";", "-print"}, "", denied, 1},
            {{"f", "-execdir", "nosuch", ";", "-print"}, "", missing, 1},
            {{"f", "-execdir", "nosuch", "{}", "+", "-print"}, "f\n", missing, 1},
            // Not asked to run: no failure.
            {{"f", "-ok", "nosuch", ";", "-print"}, "", "< nosuch ... f > ? ", 0},
            {{"f", "-exec", "bin/plain", "{}", ";"}, "plain f\n", "", 0},
            // Still true, but a crashed command fails the run.
            {{"f", "-exec", "sh", "-c", crash, ";", "-print"}, "f\n", killed, 1},
            // Batched: always true; a failed batch fails the run.
            {{"f", "-exec", "true", "{}", "+", "-print"}, "f\n", "", 0},
            {{"f", "-exec", "false", "{}", "+", "-print"}, "f\n", "", 1},
            {{"f", "-exec", "nosuch", "{}", "+", "-print"}, "f\n", missing, 1},
            {{"f", "-exec", "sh", "-c", crash, "{}", "+", "-print"}, "f\n", killed, 1},
            {{"f", "-execdir", "false", "{}", "+"}, "", "", 1},
        },
        in(t));
    RunOptions yes = in(t);
    yes.input = "y\n";
    expect_cases(
        {
            {{"f", "-ok", "nosuch", ";", "-print"}, "", "< nosuch ... f > ? " + missing, 1},
            {{"f", "-okdir", "nosuch", ";", "-print"}, "", "< nosuch ... f > ? " + missing, 1},
        },
        yes);
    // With an empty search path the utility is looked for in the working directory.
    expect_cases({{{".", "-maxdepth", "0", "-exec", "no-such-cmd", ";"},
                   "",
                   diag("`no-such-cmd': No such file or directory"),
                   1}},
                 with_env({"PATH="}, in(t)));
    // Found through the search path: a denied file is passed over for a later one
    // and reported only when nothing else is found.
    t.file("bin2/noexec", "#!/bin/sh\necho second $1\n", 0755);
    const RunOptions searched =
        with_env({"PATH=" + t.path("bin") + ":" + t.path("bin2") + ":/usr/bin:/bin"}, in(t));
    expect_cases(
        {
            {{"f", "-exec", "plain", "{}", ";"}, "plain f\n", "", 0},
            {{"f", "-exec", "noexec", "{}", ";"}, "second f\n", "", 0},
        },
        searched);
    t.chmod("bin2/noexec", 0644);
    expect_cases({{{"f", "-exec", "noexec", ";"}, "", diag("`noexec': Permission denied"), 1}},
                 searched);
}

// Started with SIGCHLD ignored, which has the system reap children unseen, the
// program restores the default before its first command, so that it can wait for each.
TEST(Exec, ChildrenAreWaitedForWhenStartedWithChildSignalsIgnored) {
    const std::string perl = "/usr/bin/perl";
    if (access(perl.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << perl << " to start the program with SIGCHLD ignored";
    TempTree t;
    t.file("f");
    for (const char *form : {";", "+"}) {
        SCOPED_TRACE(form);
        EXPECT_RAN(run(perl,
                       {"-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die", DQ, "f", "-exec", "true",
                        "{}", form, "-print"},
                       in(t)),
                   "f\n", "", 0);
    }
}

// A command's directory that can no longer be entered (the first command takes the
// search permission of the starting directory away): the next command is not run,
// which fails the run.
TEST(Exec, DirectoryThatCannotBeEntered) {
    TempTree t;
    t.file("top/f");
    t.give_to_unprivileged();
    const RunOptions opts{.cwd = t.path("top"), .unprivileged = true};
    const std::string message = diag("Failed to change directory: Permission denied");
    for (const char *form : {";", "+"}) {
        SCOPED_TRACE(form);
        t.chmod("top", 0755);
        EXPECT_RAN(dirquest({"f", "-exec", "chmod", "0600", ".", ";", "-exec", "echo", "{}", form,
                             "-print"},
                            opts),
                   form[0] == ';' ? "" : "f\n", message, 1);
    }
}

TEST(Exec, SearchPathForCommandsInTheEntryDirectory) {
    TempTree t;
    t.file("d/f");
    const std::string current = "The current directory is included in the PATH environment "
                                "variable, which is insecure in combination with the %s action "
                                "of duve.  Please remove the current directory from your $PATH "
                                "(that is, remove \".\" or leading or trailing colons)";
    const auto current_for = [&](const std::string &action) {
        std::string text = current;
        return diag(text.replace(text.find("%s"), 2, action));
    };
    for (const char *action : {"-execdir", "-okdir"}) {
        SCOPED_TRACE(action);
        const std::vector<std::string> args = {"d", "-name", "f", action, "echo", "{}", ";"};
        for (const char *path :
             {"PATH=/bin::/usr/bin", "PATH=/bin:", "PATH=:/bin", "PATH=.:/bin", "PATH="}) {
            SCOPED_TRACE(path);
            EXPECT_RAN(dirquest(args, with_env({path}, in(t))), "", current_for(action), 1);
        }
        EXPECT_RAN(dirquest(args, with_env({"PATH=bin:/usr/bin"}, in(t))), "",
                   diag("The relative path `bin' is included in the PATH environment variable, "
                        "which is insecure in combination with the " +
                        std::string(action) +
                        " action of duve.  Please remove that entry from $PATH"),
                   1);
    }
    // No PATH at all: the system's default search path, which is safe.
    RunOptions no_path = in(t);
    no_path.env = {"LC_ALL=C", "TZ=UTC"};
    EXPECT_RAN(dirquest({"d", "-name", "f", "-execdir", "echo", "{}", ";"}, no_path), "./f\n", "",
               0);
    // -exec runs where the program started: its search path is the user's business.
    EXPECT_RAN(dirquest({"d", "-name", "f", "-exec", "echo", "{}", ";"},
                        with_env({"PATH=.:/usr/bin:/bin"}, in(t))),
               "d/f\n", "", 0);
}

// The answers to -ok and -okdir, typed on a terminal; the command reads /dev/null.
TEST(Ok, AnswersOnATerminal) {
    TempTree t;
    t.file("a");
    t.file("d/f");
    const std::string prompt = "< readlink ... ./a > ? ";
    const struct {
        std::string answer;
        bool yes;
    } answers[] = {{"y\n", true},  {"Y\n", true}, {"yes please\n", true},
                   {"n\n", false}, {"\n", false}, {" y\n", false}};
    const std::vector<std::string> args = {".",        "-name",           "a", "-ok",
                                           "readlink", "/proc/self/fd/0", ";", "-print"};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.answer);
        RunOptions opts = in(t);
        opts.input = a.answer;
        opts.input_tty = true;
        EXPECT_RAN(dirquest(args, opts), a.yes ? "/dev/null\n./a\n" : "", prompt, 0);
    }
    // End of input is no.
    EXPECT_RAN(dirquest(args, in(t)), "", prompt, 0);
    // -okdir asks with the path and runs with the name in the file's directory.
    RunOptions opts = in(t);
    opts.input = "y\ny\n";
    opts.input_tty = true;
    EXPECT_RAN(
        dirquest({"d", "-name", "f", "-okdir", "pwd", ";", "-okdir", "echo", "{}", ";"}, opts),
        real_root(t) + "/d\n./f\n", "< pwd ... d/f > ? < echo ... d/f > ? ", 0);
}

// A name holding control characters cannot rewrite the screen from the prompt.
TEST(Ok, UnprintableCharactersOnATerminalPrompt) {
    TempTree t;
    t.file("a\033[2Jb");
    const std::vector<std::string> args = {".", "-name", "a*", "-ok", "ec\001ho", "{}", ";"};
    // Standard error on a terminal (standard output's, which the harness reads).
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>&1", DQ};
    shell.insert(shell.end(), args.begin(), args.end());
    RunOptions on_terminal = in(t);
    on_terminal.output_tty = true;
    on_terminal.input = "n\n";
    EXPECT_RAN(run("/bin/sh", shell, on_terminal), "< ec?ho ... ./a?[2Jb > ? ", "", 0);
    // Anywhere else the bytes are written as they are.
    RunOptions piped = in(t);
    piped.input = "n\n";
    EXPECT_RAN(dirquest(args, piped), "", "< ec\001ho ... ./a\033[2Jb > ? ", 0);
}

// 50,000 names of 100 bytes: several batches, each name exactly once, no command line
// beyond the 128 KiB of argument text.
TEST(ExecBuilder, ManyLongNames) {
    TempTree t;
    const std::string rec = t.file("bin/rec", RECORDER, 0755);
    t.dir("d");
    std::vector<std::string> expected;
    for (int k = 0; k < 50000; ++k) {
        std::string name = std::to_string(k);
        name = std::string(100 - name.size(), 'n') + name;
        t.file("d/" + name);
        expected.push_back("d/" + name);
    }
    expected.push_back("d");
    const Result r = dirquest({"d", "-exec", rec, "{}", "+"}, in(t));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    const std::vector<Command> commands = recorded(r.out, t);
    EXPECT_GT(commands.size(), 38u); // 5 MB of names in 128 KiB lists
    std::vector<std::string> names;
    for (const Command &c : commands) {
        size_t text = rec.size() + 1;
        for (const std::string &a : c.args)
            text += a.size() + 1;
        EXPECT_LE(text, 128u * 1024);
        EXPECT_EQ(".", c.cwd);
        names.insert(names.end(), c.args.begin(), c.args.end());
    }
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(names == expected) << names.size() << " names for " << expected.size() << " files";
}

// An environment that leaves no room for arguments is refused before the walk.
TEST(ExecBuilder, EnvironmentTooLarge) {
    TempTree t;
    t.file("f");
    const long arg_max = sysconf(_SC_ARG_MAX);
    ASSERT_GT(arg_max, 8192);
    // Within what the system lets dirquest itself start with, but less than 2048 bytes
    // short of it.
    RunOptions opts = in(t);
    long left = arg_max - 1024;
    for (const std::string &e : opts.env)
        left -= static_cast<long>(e.size()) + 1;
    for (int k = 0; left > 16; ++k) {
        const std::string key = "FILL" + std::to_string(k) + "=";
        const long size = std::min(left, 100000L) - 1;
        opts.env.push_back(key + std::string(size - static_cast<long>(key.size()), 'x'));
        left -= size + 1;
    }
    EXPECT_RAN(dirquest({"f", "-exec", "true", ";"}, opts), "",
               diag("The environment is too large for exec()."), 1);
}

TEST(Exec, DebugTraces) {
    TempTree t;
    t.file("d/f");
    const Result r =
        dirquest({"-D", "exec", "d", "-name", "f", "-execdir", "echo", "{}", "+"}, in(t));
    EXPECT_EQ("./f\n", r.out);
    EXPECT_EQ(0, r.status);
    std::istringstream lines(r.err);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line.substr(0, line.find(" (PID=")));
    // No list after "d" (no name was added), and after "d/f" its one name, on the line
    // of the heading.
    EXPECT_EQ((std::vector<std::string>{
                  "Outstanding execdirs:-execdir multiple 2 args: echo ./f ",
                  "DebugExec: launching process (argc=2): `echo' `./f'",
                  "DebugExec: process",
              }),
              got);
}

namespace {

// The argument text one command may hold when the program runs with `env`: what the
// system allows less the environment and 2048 bytes, at most 128 KiB.
size_t command_space(const std::vector<std::string> &env) {
    size_t environment = 0;
    for (const std::string &e : env)
        environment += e.size() + 1;
    return std::min<size_t>(128 * 1024,
                            static_cast<size_t>(sysconf(_SC_ARG_MAX)) - environment - 2048);
}

size_t text_of(const std::vector<std::string> &args) {
    size_t text = 0;
    for (const std::string &a : args)
        text += a.size() + 1;
    return text;
}

} // namespace

// Batches on generated sets of names (start points, passed in the order given),
// behind a filler word that leaves a few hundred bytes for names: names land exactly
// on the end of a batch or one byte past it, the last one of the run among them.
// Every name reaches exactly one command, in order; a batch runs only when the next
// name would not fit. -execdir gives each name a command of its own, the longest
// filling the room exactly.
TEST(ExecBuilder, BatchesPassEveryNameOnce) {
    TempTree t;
    const std::string rec = t.file("bin/rec", FILLER_RECORDER, 0755);
    const RunOptions opts = in(t);
    const size_t space = command_space(opts.env);
    std::mt19937 random(20270102);
    const auto pick = [&](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(random);
    };
    for (int round = 0; round < 24; ++round) {
        const bool execdir = round % 2 == 1;
        const std::string prefix = execdir ? "./" : "";
        size_t room = pick(256 + prefix.size(), 900);
        std::vector<std::string> names;
        const size_t count = pick(3, 40);
        size_t left = room; // in the batch being filled, by bytes
        for (size_t k = 0; k < count; ++k) {
            const std::string stem = "r" + std::to_string(round) + "-" + std::to_string(k) + "-";
            const size_t shortest = prefix.size() + stem.size() + 1;
            const size_t longest = prefix.size() + 256; // a name of 255 bytes
            size_t bytes = pick(shortest, 120);
            const size_t choice = k + 1 == count ? round / 2 % 3 : pick(0, 4);
            if (choice == 1 && left >= shortest && left <= longest)
                bytes = left; // fills the batch exactly
            else if (choice == 2 && left < room && left + 1 >= shortest && left + 1 <= longest)
                bytes = left + 1; // one byte past it
            if (bytes > left)
                left = room;
            left -= bytes;
            names.push_back(stem + std::string(bytes - shortest, 'x'));
        }
        size_t longest_arg = 0;
        for (const std::string &name : names)
            longest_arg = std::max(longest_arg, prefix.size() + name.size() + 1);
        if (execdir && round % 4 == 1)
            room = longest_arg; // the longest fits beside the initial words exactly
        const size_t filler = space - room - (rec.size() + 1) - 1;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ": " << names.size() << " names, room " << room);
        for (const std::string &name : names)
            t.file(name);
        std::vector<std::string> args = names;
        args.insert(args.end(),
                    {execdir ? "-execdir" : "-exec", rec, std::string(filler, 'f'), "{}", "+"});
        const Result r = dirquest(args, opts);
        ASSERT_EQ("", r.err);
        ASSERT_EQ(0, r.status);
        const std::vector<Command> commands = recorded(r.out, t);
        std::vector<std::string> passed;
        for (size_t c = 0; c < commands.size(); ++c) {
            ASSERT_GE(commands[c].args.size(), 2u) << "command " << c << " has no name";
            EXPECT_EQ(std::to_string(filler), commands[c].args[0]);
            EXPECT_EQ(".", commands[c].cwd);
            const std::vector<std::string> batch(commands[c].args.begin() + 1,
                                                 commands[c].args.end());
            const size_t text = rec.size() + 1 + filler + 1 + text_of(batch);
            EXPECT_LE(text, space) << "command " << c;
            if (execdir) {
                EXPECT_EQ(1u, batch.size()) << "command " << c;
            } else if (c + 1 < commands.size()) {
                EXPECT_GT(text + commands[c + 1].args[1].size() + 1, space)
                    << "command " << c << " was run with room for the next name";
            }
            passed.insert(passed.end(), batch.begin(), batch.end());
        }
        std::vector<std::string> expected;
        for (const std::string &name : names)
            expected.push_back(prefix + name);
        ASSERT_EQ(expected, passed);
    }
}

// A name that does not fit beside the initial words even in a fresh list ends the
// run, once the names before it have had their command.
TEST(ExecBuilder, ANameThatCannotFitBesideTheInitialWordsEndsTheRun) {
    TempTree t;
    const std::string rec = t.file("bin/rec", FILLER_RECORDER, 0755);
    t.file("L/f");
    const RunOptions opts = in(t);
    // 3 bytes of room: "L" fits, "L/f" is one byte past.
    const size_t filler = command_space(opts.env) - 3 - (rec.size() + 1) - 1;
    const Result r = dirquest({"L", "-exec", rec, std::string(filler, 'f'), "{}", "+"}, opts);
    EXPECT_EQ(". [" + std::to_string(filler) + "] [L]\n", render(recorded(r.out, t)));
    EXPECT_EQ(diag("can not fit single argument within argument list size limit"), r.err);
    EXPECT_EQ(1, r.status);
}

namespace {

// dirquest run under a 512 KiB stack (so that the system allows 128 KiB of
// arguments and environment) with an environment of 131072 - 2048 - `room` bytes:
// `room` bytes are left for a command's arguments, `room` / 8 - 2 entries.
Result with_room(size_t room, const std::vector<std::string> &args, RunOptions opts) {
    const std::string locale = "LC_ALL=C";
    const size_t environment = 131072 - 2048 - room;
    opts.env = {locale, "F=" + std::string(environment - (locale.size() + 1) - 3, 'e')};
    // The shell adds PWD to what it passes on; it goes again.
    std::vector<std::string> sh = {"-c", "unset PWD; ulimit -s 512 && exec \"$0\" \"$@\"", DQ};
    sh.insert(sh.end(), args.begin(), args.end());
    return run("/bin/sh", sh, opts);
}

std::vector<std::string> repeated(const std::string &word, int count) {
    return std::vector<std::string>(static_cast<size_t>(count), word);
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// An environment that leaves little room: a command of the single form is run whole
// or, when it passes either limit, not at all, and the run ends there; the initial
// words of the batched form that leave no room for a name are refused before the walk.
TEST(ExecBuilder, NearlyFullEnvironment) {
    TempTree t;
    t.file("e/f");
    t.file("e/ff");
    t.file("e/g");
    {
        const Result probe = with_room(300, {"e/f", "-maxdepth", "0"}, in(t));
        if (probe.status != 0)
            GTEST_SKIP() << "cannot run with a 512 KiB stack: " << probe.err;
    }
    const std::string too_long = diag("argument list too long");
    const auto no_room = [](const std::string &action) {
        return diag(action +
                    " ... +: the initial arguments leave no room for a file name within the "
                    "argument list size limit");
    };
    std::string w33_line;
    for (int k = 0; k < 33; ++k)
        w33_line += "w ";
    const std::string y285(285, 'y');
    const struct {
        size_t room;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        // 300 bytes, 35 entries.
        {300,
         joined(joined({"e/f", "-exec", "/bin/echo"}, repeated("w", 34)),
                {"/bin/echo", "SECOND", "{}", ";"}),
         "", too_long, 1},
        {300, joined(joined({"e/f", "-exec", "/bin/echo"}, repeated("w", 33)), {"{}", ";"}),
         w33_line + "e/f\n", "", 0},
        {300, joined(joined({"e/f", "-exec", "/bin/echo"}, repeated("w", 34)), {"{}", ";"}), "",
         too_long, 1},
        {300, {"e/f", "-exec", "/bin/echo", y285, "{}", ";"}, y285 + " e/f\n", "", 0},
        {300, {"e/f", "-exec", "/bin/echo", y285 + "y", "{}", ";"}, "", too_long, 1},
        // The run ends at the first command that cannot be built.
        {300,
         {"e/f", "e/ff", "e/g", "-exec", "/bin/echo", y285, "{}", ";"},
         y285 + " e/f\n",
         too_long,
         1},
        {300, joined(joined({"e/f", "e/g", "-exec", "/bin/echo"}, repeated("w", 33)), {"{}", "+"}),
         w33_line + "e/f\n" + w33_line + "e/g\n", "", 0},
        {300, joined(joined({"e/f", "-exec", "/bin/echo"}, repeated("w", 34)), {"{}", "+"}), "",
         no_room("-exec"), 1},
        {300,
         joined(joined({"e/f", "-name", "nothing", "-execdir", "/bin/echo"}, repeated("w", 34)),
                {"{}", "+"}),
         "", no_room("-execdir"), 1},
        // 32 bytes, 2 entries.
        {32, {"e/f", "-exec", "/bin/echo", "{}", ";"}, "e/f\n", "", 0},
        {32, {"e/f", "-execdir", "/bin/echo", "{}", ";"}, "./e/f\n", "", 0},
        {32, {"e/f", "-exec", "/bin/echo", "x", "{}", ";"}, "", too_long, 1},
        {32, {"e/f", "-exec", "/bin/echo", "{}", "+"}, "e/f\n", "", 0},
        // 24 bytes, 1 entry: no command can hold a name.
        {24, {"e/f", "-exec", "/bin/echo", "{}", ";"}, "", too_long, 1},
        {24,
         {"e/f", "-okdir", "/bin/echo", "{}", ";"},
         "",
         "< /bin/echo ... e/f > ? " + too_long,
         1},
        {24, {"e/f", "-exec", "/bin/echo", "{}", "+"}, "", no_room("-exec"), 1},
        {24, {"e/f", "-execdir", "/bin/echo", "{}", "+"}, "", no_room("-execdir"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room << ": " << words(c.args));
        RunOptions opts = in(t);
        opts.input = "y\n";
        EXPECT_RAN(with_room(c.room, c.args, opts), c.out, c.err, c.status);
    }
    // Batches that the entry count closes: 34 names and the initial word each.
    for (int k = 0; k < 40; ++k)
        t.file("m/" + std::to_string(k));
    const Result r = with_room(300, {"m", "-exec", "/bin/echo", "{}", "+"}, in(t));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    std::istringstream lines(r.out);
    std::vector<size_t> batch_sizes;
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words_of(line);
        size_t size = 0;
        for (std::string name; words_of >> name; ++size)
            names.push_back(name);
        batch_sizes.push_back(size);
    }
    EXPECT_EQ((std::vector<size_t>{34, 7}), batch_sizes);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"m"};
    for (int k = 0; k < 40; ++k)
        expected.push_back("m/" + std::to_string(k));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names);
}
