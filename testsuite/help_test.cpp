// The help text and the version report, byte for byte, and where on the command
// line they take effect.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "requirements.h"

using namespace e2e;

namespace {

// DQ is joined in at run time, so both this string and kHelp are built during static
// initialisation. kHelp begins with a copy of this one and must stay below it: objects in one
// source file are initialised in the order they are defined.
const std::string kUsage =
    "Usage: " + DQ +
    " [-H] [-L] [-P] [-Olevel] [-D help|tree|search|stat|rates|opt|exec|threads] "
    "[path...] [expression]\n";

// Compared as a whole, so spacing counts too: the space after "-print" at the end of the first
// actions line and the blank line that closes the text are both expected.
const std::string kHelp =
    kUsage + "\n"
             "default path is the current directory; default expression is -print\n"
             "expression may consist of: operators, options, tests, and actions:\n"
             "\n"
             "operators (decreasing precedence; -and is implicit where no others are given):\n"
             "      ( EXPR )   ! EXPR   -not EXPR   EXPR1 -a EXPR2   EXPR1 -and EXPR2\n"
             "      EXPR1 -o EXPR2   EXPR1 -or EXPR2   EXPR1 , EXPR2\n"
             "\n"
             "positional options (always true): -daystart -follow -regextype\n"
             "\n"
             "normal options (always true, specified before other expressions):\n"
             "      -depth --help -maxdepth LEVELS -mindepth LEVELS -mount -noleaf\n"
             "      --version -xdev -ignore_readdir_race -noignore_readdir_race\n"
             "\n"
             "tests (N can be +N or -N or N): -amin N -anewer FILE -atime N -cmin N\n"
             "      -cnewer FILE -ctime N -empty -false -fstype TYPE -gid N -group NAME\n"
             "      -ilname PATTERN -iname PATTERN -inum N -iwholename PATTERN -iregex PATTERN\n"
             "      -links N -lname PATTERN -mmin N -mtime N -name PATTERN -newer FILE\n"
             "      -nouser -nogroup -path PATTERN -perm [+-]MODE -regex PATTERN\n"
             "      -readable -writable -executable\n"
             "      -wholename PATTERN -size N[bcwkMG] -true -type [bcdpflsD] -uid N\n"
             "      -used N -user NAME -xtype [bcdpfls]\n"
             "\n"
             "actions: -delete -print0 -printf FORMAT -fprintf FILE FORMAT -print \n"
             "      -fprint0 FILE -fprint FILE -ls -fls FILE -prune -quit\n"
             "      -exec COMMAND ; -exec COMMAND {} + -ok COMMAND ;\n"
             "      -execdir COMMAND ; -execdir COMMAND {} + -okdir COMMAND ;\n"
             "\n"
             "Report bugs in duve on the dirquest project's issue tracker, where you can\n"
             "also follow how they are being fixed.  If you have no web access, send the\n"
             "report by e-mail to the project's maintainers instead.\n"
             "\n";

// The first line `command` writes, without its newline.
std::string first_output_line(const std::string &command) {
    // Stays empty when the command cannot be started or writes nothing, so callers see both as "no
    // answer".
    std::string line;
    if (FILE *out = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads at most 4095 characters, so a longer line would be cut there.
        if (fgets(buffer, sizeof buffer, out) != nullptr)
            line = buffer;
        // The exit status is not looked at: only the text decides what the callers do.
        pclose(out);
    }
    // The newline is missing when the output ends without one or the line was cut. The test for
    // empty comes first because back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// The commit the sources are checked out at when they are the top of their own
// checkout, else the one a source tarball recorded, else forty zeros.
std::string source_commit() {
    char real[PATH_MAX];
    // Symbolic links are resolved here and in the path git reports, so that two spellings of one
    // directory compare equal. The result is copied into a string, which lets the buffer be used
    // again below.
    const std::string source = realpath(SOURCE_DIR, real) != nullptr ? real : SOURCE_DIR;
    std::string top =
        first_output_line("git -C '" SOURCE_DIR "' rev-parse --show-toplevel 2>/dev/null");
    // Outside any checkout git prints nothing on its standard output, and the empty string then
    // differs from the source path.
    if (!top.empty() && realpath(top.c_str(), real) != nullptr)
        top = real;
    std::string head;
    // git also answers from a subdirectory of some other repository. With the sources in
    // /r/tarball and a repository at /r, the top is /r, the paths differ, and the recorded commit
    // is read instead of the HEAD of /r.
    if (top == source)
        head = first_output_line("git -C '" SOURCE_DIR "' rev-parse --verify -q HEAD 2>/dev/null");
    else
        head = first_output_line("sed -n 's/^commit=//p' '" SOURCE_DIR "/cmake/release-info'");
    // The whole string must be forty lower-case hex digits. An empty answer or an unfilled
    // `$Format:%H$` therefore ends up as zeros.
    return std::regex_match(head, std::regex("[0-9a-f]{40}")) ? head : std::string(40, '0');
}

// `features` goes in unchanged, so the caller supplies its trailing space. In a checkout the
// commit is looked up when the test runs, not when the program was built: the report matches only
// if the program was built with the present HEAD.
std::string version_report(const std::string &features) {
    return "duve (Nybo pathkit) " DQ_VERSION "\n"
           "Copyright (C) 2026 the dirquest project.\n"
           "\n"
           "Licensed under the MIT licence: see the LICENSE file that comes with dirquest.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n"
           "\n"
           "Written by the walker maintainers, the expression maintainers, and the actions "
           "maintainers.\n"
           "Built using Nybo corelib version " +
           source_commit() + "\nFeatures enabled: " + features + "\n";
}

// A file that cannot be opened gives an empty string, which makes the caller's search fail rather
// than throw.
std::string first_line(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

TEST(HelpText, WrittenWholeAndNothingAfterItIsRead) {
    TempTree t;
    // The cases name this directory, which exists, and `missing`, which does not: walking the
    // first would add output, the second an error.
    t.dir("d");
    // Each case gives the arguments, the expected standard output, the expected standard error and
    // the exit status.
    expect_cases(
        {
            {{"--help"}, kHelp, "", 0},
            {{"-help"}, kHelp, "", 0},
            // Start points are not walked, and nothing after the help is parsed.
            {{"missing", "--help"}, kHelp, "", 0},
            {{"d", "--help", "-bogus", "(", "-regextype", "perl"}, kHelp, "", 0},
            {{"-L", "-O3", "d", "-name", "x", "-o", "-help", "-maxdepth", "x"}, kHelp, "", 0},
            // What comes before it is parsed first.
            {{"d", "-maxdepth", "x", "--help"},
             "",
             diag("Expected a positive decimal integer argument to -maxdepth, but got `x'"),
             1},
            {{"d", "-regextype", "perl", "--help"},
             "",
             diag("Unknown regular expression type `perl'; valid types are `pathkit-default', "
                  "`awk', `egrep', `ed', `quill', `nybo-awk', `grep', `posix-awk', "
                  "`posix-basic', `posix-egrep', `posix-extended', `posix-minimal-basic', "
                  "`sed'."),
             1},
            {{"d", "-bogus", "--help"}, "", diag("unknown predicate `-bogus'"), 1},
            {{"d", "-regex", "[a", "-help"}, "", diag("Unmatched [, [^, [:, [., or [="), 1},
        },
        in(t));
    // A help that cannot be written is a failed run.
    EXPECT_RAN(dirquest({"--help"}, RunOptions{.output_file = "/dev/full"}), "",
               diag("write error: No space left on device"), 1);
}

TEST(VersionReport, WrittenWholeWithTheFeatureLine) {
    // The part every report shares. Its trailing space separates it from the CBO entry, whose
    // level follows -O: 0 when none is given, 3 for -O3.
    const std::string features = "D_TYPE O_NOFOLLOW(enabled) LEAF_OPTIMISATION FTS() ";
    // As with the help, what follows -version is not parsed: `-bogus` after it draws no message,
    // while a bad -maxdepth before it ends the run with status 1.
    expect_cases({
        {{"--version"}, version_report(features + "CBO(level=0) "), "", 0},
        {{"-version"}, version_report(features + "CBO(level=0) "), "", 0},
        {{"-O3", "-version"}, version_report(features + "CBO(level=3) "), "", 0},
        {{"-O65535", ".", "-version", "-bogus"},
         version_report(features + "CBO(level=65535) "),
         "",
         0},
        {{"-L", "-xdev", "-version"}, version_report(features + "CBO(level=0) "), "", 0},
        {{"-maxdepth", "x", "-version"},
         "",
         diag("Expected a positive decimal integer argument to -maxdepth, but got `x'"),
         1},
    });
}

// The release number is stated once: the manual pages the build makes agree with it.
TEST(VersionReport, ManualPagesCarryTheSameRelease) {
    // The closing quote is part of the text searched for, so a release that merely begins with the
    // same digits does not match.
    for (const char *page : {"/man/dirquest.1", "/man/ridure.1"})
        EXPECT_NE(std::string::npos,
                  first_line(std::string(BUILD_DIR) + page).find("\"Nybo pathkit " DQ_VERSION "\""))
            << page;
}

// Outside a checkout the build identifier is forty zeros.
TEST(VersionReport, BuildIdentifierWithoutACheckout) {
    TempTree t;
    const std::string out = t.path("build_info.h");
    // Only the script comes from the real sources. SOURCE_DIR names the empty temporary tree,
    // which has neither a commit nor a recorded one to offer.
    const std::string command = "cmake -DSOURCE_DIR='" + t.root() + "' -DOUTPUT='" + out +
                                "' -DVERSION=7.8.9 -P '" SOURCE_DIR "/cmake/build_info.cmake'";
    // Stops here on failure, since there would be no header worth reading.
    ASSERT_EQ(0, system(command.c_str()));
    const std::string text = contents(out);
    EXPECT_NE(std::string::npos, text.find("#define DQ_VERSION \"7.8.9\"\n")) << text;
    EXPECT_NE(std::string::npos,
              text.find("#define DQ_BUILD_ID \"" + std::string(40, '0') + "\"\n"))
        << text;
}

// The build identifier and the pages' date come from this project's own history:
// sources inside some other checkout (a tarball unpacked in another repository)
// use what the tarball recorded, or zeros, never that checkout's commit.
TEST(VersionReport, BuildIdentifierAndDateFromTheProjectOnly) {
    REQUIRE_TOOL("git", "git");
    TempTree t;
    // Two copies of one page template: this one stands for the unpacked tarball, the next belongs
    // to the repository around it.
    t.file("outer/tarball/docs/x.1", ".TH X 1 \"@DQ_DATE@\" \"@DQ_VERSION@\"\n");
    t.file("outer/docs/x.1", ".TH X 1 \"@DQ_DATE@\" \"@DQ_VERSION@\"\n");
    // The identity is given on the command line so that the commit works on a machine where git
    // has none configured.
    const std::string git = "git -c user.name=t -c user.email=t@t -C outer ";
    // Only `docs` is added, so the tarball directory stays untracked. The fixed committer date
    // makes the page date predictable, and -q keeps the other commands silent, leaving the hash
    // from rev-parse as the only output.
    const Result made = run("/bin/sh",
                            {"-c", git + "init -q && " + git + "add docs && " +
                                       "GIT_COMMITTER_DATE='2021-06-07T12:00:00Z' " + git +
                                       "commit -q -m one && " + git + "rev-parse HEAD"},
                            in(t));
    ASSERT_EQ(0, made.status) << made.err;
    // Drops the newline after the forty digits.
    const std::string outer_head = made.out.substr(0, 40);
    // The identifier and the page's first line, built from `source`.
    auto built = [&](const std::string &source, const std::string &env = "") {
        // `env` stands before cmake and so applies to that command alone. Every call writes the
        // same info.h and x.1 in the temporary tree; the && chain keeps files left by an earlier
        // call from being read when cmake fails.
        const std::string script =
            env + " cmake -DSOURCE_DIR='" + t.path(source) + "' -DOUTPUT=info.h -DVERSION=7.8.9 " +
            "-DMAN_PAGES=x.1 -DMAN_DIR=. -P '" SOURCE_DIR "/cmake/build_info.cmake' && " +
            "sed -n 's/^#define DQ_BUILD_ID \"\\(.*\\)\"$/\\1/p' info.h && head -1 x.1";
        const Result r = run("/bin/sh", {"-c", script}, in(t));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning a string does not allow.
        EXPECT_EQ("", r.err) << source;
        return r.out;
    };
    const std::string zeros(40, '0');
    // The date is that of the commit, not of the build.
    EXPECT_EQ(outer_head + "\n.TH X 1 \"2021-06-07\" \"7.8.9\"\n", built("outer"));
    // SOURCE_DATE_EPOCH overrides the commit's date but not its identifier: 86400 seconds is one
    // day after 1970-01-01.
    EXPECT_EQ(outer_head + "\n.TH X 1 \"1970-01-02\" \"7.8.9\"\n",
              built("outer", "SOURCE_DATE_EPOCH=86400"));
    // Inside it, without a recorded commit: zeros, and today's date.
    EXPECT_EQ(0u, built("outer/tarball").find(zeros + "\n.TH X 1 \"20"));
    // What `git archive` recorded in the tarball.
    const std::string recorded(40, 'a');
    // The recorded values are easy to tell from the outer commit and its 2021 date, so a mix-up of
    // the two sources would show.
    t.file("outer/tarball/cmake/release-info", "commit=" + recorded + "\ndate=2024-02-29\n");
    EXPECT_EQ(recorded + "\n.TH X 1 \"2024-02-29\" \"7.8.9\"\n", built("outer/tarball"));
    // In a checkout the file holds the unfilled placeholders, which count for nothing.
    t.file("outer/tarball/cmake/release-info", "commit=$Format:%H$\ndate=$Format:%cs$\n");
    // With no usable recorded date the page would carry today's; the variable pins it so that the
    // whole line can be compared.
    EXPECT_EQ(zeros + "\n.TH X 1 \"1970-01-02\" \"7.8.9\"\n",
              built("outer/tarball", "SOURCE_DATE_EPOCH=86400"));
}
