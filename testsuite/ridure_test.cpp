// ridure: the character pairs of each input line after its shared prefix.
#include "harness.h"

using namespace e2e;

namespace {

// Options built by assignment: designated initializers that skip the string members
// draw -Wmissing-field-initializers from GCC 12.
RunOptions fed(const std::string &input, const std::string &output_file = "") {
    RunOptions opts;
    opts.input = input;
    opts.output_file = output_file;
    return opts;
}

std::string repeat(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

TEST(Ridure, WritesPairsAfterCommonPrefix) {
    const struct {
        const char *what;
        std::string input, output;
    } cases[] = {
        {"prefix shared with the line before", "usr\nusr/bin\n", "us\n/b\nin\n"},
        {"identical lines", "abcd\nabcd\n", "ab\ncd\n"},
        {"empty line resets the prefix", "ab\n\nab\n", "ab\nab\n"},
        {"prefix ends where either text ends", "abc\nab\nabcdef\n", "ab\ncd\nef\n"},
        {"last line without newline keeps its last character", "abc\nabde", "ab\nde\n"},
        {"a single line without newline", "ab", "ab\n"},
        {"NUL ends the line's text", std::string("ab\0cd\nabxy\n", 11), "ab\nxy\n"},
        {"empty input", "", ""},
        {"only empty lines", "\n\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_RAN(ridure({}, fed(c.input)), c.output, "", 0);
    }
}

TEST(Ridure, IgnoresArguments) {
    EXPECT_RAN(ridure({"-x", "--help"}, fed("usr\nusr/bin\n")), "us\n/b\nin\n", "", 0);
    EXPECT_RAN(ridure({"-help"}, fed("ab\n")), "ab\n", "", 0);
    EXPECT_RAN(ridure({"--versions"}, fed("ab\n")), "ab\n", "", 0);
}

// As the first argument, --help and --version answer on standard output in the form
// of dirquest's and never read standard input: a terminal left waiting would hang
// the run until the harness kills it.
TEST(Ridure, HelpAndVersionAsTheFirstArgument) {
    RunOptions waiting;
    waiting.input_tty = true;
    waiting.timeout_seconds = 10;
    const std::string help =
        "Usage: " + RIDURE +
        " [--help | --version]\n"
        "\n"
        "Reads path names on standard input, one per line, and writes the character\n"
        "pairs of each that follow the part it shares with the name before it, one\n"
        "pair per line.  Other arguments are ignored.\n"
        "\n"
        "Report bugs in duve on the dirquest project's issue tracker, where you can\n"
        "also follow how they are being fixed.  If you have no web access, send the\n"
        "report by e-mail to the project's maintainers instead.\n"
        "\n";
    EXPECT_RAN(ridure({"--help"}, waiting), help, "", 0);
    EXPECT_RAN(ridure({"--help", "-x", "--version"}, waiting), help, "", 0);

    const Result version = ridure({"--version", "--help"}, waiting);
    const Result dq_version = dirquest({"--version"});
    // The same report as dirquest's, under ridure's name and without the feature line.
    std::string expected = dq_version.out.substr(dq_version.out.find('\n'));
    expected = "ridure (Nybo pathkit) " DQ_VERSION + expected.substr(0, expected.rfind("Features"));
    EXPECT_RAN(version, expected, "", 0);
    EXPECT_NE(std::string::npos, version.out.find("\nBuilt using Nybo corelib version "));

    // A full standard output is reported, as for the pairs.
    RunOptions full = waiting;
    full.output_file = "/dev/full";
    EXPECT_EQ(1, ridure({"--version"}, full).status);
}

TEST(Ridure, LinesLongerThanTheInitialBuffer) {
    const std::string first(3001, 'x');
    const std::string second = std::string(3000, 'x') + repeat("yz", 2000);
    const std::string third = "xq";
    const std::string input = first + "\n" + second + "\n" + third + "\n" + first + "\n";
    const std::string output = repeat("xx\n", 1500) + repeat("yz\n", 2000) + repeat("xx\n", 1500);
    EXPECT_RAN(ridure({}, fed(input)), output, "", 0);
}

TEST(Ridure, WriteErrorOnFullDevice) {
    // A little output fails when standard output is closed at exit, a lot while running.
    for (const std::string &input : {std::string("usr\nusr/bin\n"), repeat("ab\n\n", 20000)}) {
        EXPECT_RAN(ridure({}, fed(input, "/dev/full")), "",
                   RIDURE + ": write error: No space left on device\n", 1);
    }
}

TEST(Ridure, ClosedStandardOutputIsALossOnlyWhenWrittenTo) {
    RunOptions opts = fed("");
    opts.close_stdout = true;
    EXPECT_RAN(ridure({}, opts), "", "", 0);
    opts.input = "ab\n";
    EXPECT_RAN(ridure({}, opts), "", RIDURE + ": write error: Bad file descriptor\n", 1);
}

TEST(Ridure, ReadErrorIsReported) {
    TempTree t;
    auto r = run("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", RIDURE, t.root()});
    EXPECT_RAN(r, "", RIDURE + ": read error: Is a directory\n", 1);
}

} // namespace
