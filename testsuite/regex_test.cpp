// -regex, -iregex and -regextype on real trees: whole-path matching, the dialects
// as the command line chooses them, and the messages for bad patterns and names.
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

void make_tree(TempTree &t) {
    t.file("src/main.c");
    t.file("src/main.cc");
    t.file("docs/readme");
    t.file("a/foo/bar");
    t.file("f123");
    t.file("a\nb");
}

const std::string kDialectNames =
    "`pathkit-default', `awk', `egrep', `ed', `quill', `nybo-awk', `grep', `posix-awk', "
    "`posix-basic', `posix-egrep', `posix-extended', `posix-minimal-basic', `sed'";

} // namespace

TEST(RegexTests, WholePathsInTheChosenDialect) {
    TempTree t;
    make_tree(t);
    expect_outputs(
        {
            // The match starts at the path's first character and must take all of it.
            {{".", "-regex", ".*\\.c"}, "./src/main.c\n"},
            {{".", "-regex", ".*/foo"}, "./a/foo\n"},
            {{".", "-regex", "foo"}, ""},
            {{".", "-regex", "\\./a"}, "./a\n"},
            {{"src", "-regex", "src/.*"}, "src/main.c\nsrc/main.cc\n"},
            {{".", "-iregex", ".*README"}, "./docs/readme\n"},
            {{".", "-regex", ".*README"}, ""},
            // Groups and alternation: backslashes without a dialect, plain after posix-extended.
            {{".", "-regex", ".*\\.\\(c\\|cc\\)"}, "./src/main.c\n./src/main.cc\n"},
            {{".", "-regex", ".*\\.(c|cc)"}, ""},
            {{".", "-regextype", "posix-extended", "-regex", ".*\\.(c|cc)"},
             "./src/main.c\n./src/main.cc\n"},
            // Intervals and named classes only where the dialect has them.
            {{".", "-regextype", "posix-extended", "-regex", ".*[[:digit:]]{3}"}, "./f123\n"},
            {{".", "-regex", ".*[[:digit:]]{3}"}, ""},
            // The dot matches the newline in a name only in dialects that say so.
            {{".", "-regex", "\\./a.b"}, ""},
            {{".", "-regextype", "pathkit-default", "-regex", "\\./a.b"}, "./a\nb\n"},
            // Each pattern takes the dialect in force where it stands.
            {{".", "-regex", ".*\\.\\(cc\\)", "-regextype", "posix-extended"}, "./src/main.cc\n"},
            {{".", "-regextype", "posix-extended", "-regex", ".*(cc)", "-o", "-regextype", "quill",
              "-regex", ".*/f\\(1\\|9\\)23"},
             "./f123\n./src/main.cc\n"},
            // A later -regextype replaces the earlier one; it never adds to it.
            {{".", "-regextype", "posix-extended", "-regextype", "quill", "-regex", ".*(cc)"}, ""},
            {{".", "-regextype", "posix-extended", "-maxdepth", "0"}, ".\n"},
        },
        in(t), Order::Sorted);
}

namespace {

// `open` `depth` times, "d", then `close` as many times.
std::string nested(const std::string &open, const std::string &close, int depth) {
    std::string pattern;
    for (int i = 0; i < depth; i++)
        pattern += open;
    pattern += "d";
    for (int i = 0; i < depth; i++)
        pattern += close;
    return pattern;
}

const std::string kRegexTooDeep =
    diag("the regular expression is nested too deeply: more than 1000 levels of groups");

} // namespace

// Every refusal comes before the walk: nothing is printed and the status is 1.
TEST(RegexTests, MissingWordsUnknownDialectsAndBadPatterns) {
    TempTree t;
    t.dir("d");
    const auto extended = [](const std::string &pattern) {
        return std::vector<std::string>{"d",      "-print", "-regextype", "posix-extended",
                                        "-regex", pattern};
    };
    const auto ed = [](const std::string &pattern) {
        return std::vector<std::string>{"d", "-regextype", "ed", "-regex", pattern};
    };
    expect_cases(
        {
            {{"d", "-regex"}, "", diag("missing argument to `-regex'"), 1},
            {{"d", "-iregex"}, "", diag("missing argument to `-iregex'"), 1},
            {{"d", "-regextype"}, "", diag("missing argument to `-regextype'"), 1},
            {{"d", "-regextype", "perl"},
             "",
             diag("Unknown regular expression type `perl'; valid types are " + kDialectNames + "."),
             1},
            // Names are exact; a name is quoted like any word in a message.
            {{"d", "-regextype", "POSIX-extended"},
             "",
             diag("Unknown regular expression type `POSIX-extended'; valid types are " +
                  kDialectNames + "."),
             1},
            {{"d", "-regextype", "it's"},
             "",
             diag("Unknown regular expression type `it\\'s'; valid types are " + kDialectNames +
                  "."),
             1},
            // The engine's own messages, fatal.
            {{"d", "-regex", "[a"}, "", diag("Unmatched [, [^, [:, [., or [="), 1},
            {{"d", "-regex", "["}, "", diag("Invalid regular expression"), 1},
            {{"d", "-regex", "\\(a"}, "", diag("Unmatched ( or \\("), 1},
            {{"d", "-iregex", "a\\)"}, "", diag("Unmatched ) or \\)"), 1},
            {ed("a\\{1"), "", diag("Unmatched \\{"), 1},
            {ed("a\\{2,1\\}"), "", diag("Invalid content of \\{\\}"), 1},
            {ed("\\{1\\}a"), "", diag("Invalid preceding regular expression"), 1},
            {ed("a\\{1\\}\\{2\\}"), "", diag("Invalid preceding regular expression"), 1},
            {{"d", "-regex", "\\(a\\)\\2"}, "", diag("Invalid back reference"), 1},
            {{"d", "-regex", "a\\"}, "", diag("Trailing backslash"), 1},
            {extended("a{1"), "", diag("Unmatched \\{"), 1},
            {extended("*a"), "", diag("Invalid preceding regular expression"), 1},
            {extended("[z-a]"), "", diag("Invalid range end"), 1},
            {extended("[[:foo:]]"), "", diag("Invalid character class name"), 1},
            // Groups nested deeper than the engine's parser can recurse (it overflowed
            // the stack at about 12,000 levels), in either spelling: refused before it
            // is called.
            {extended(nested("(", ")", 20000)), "", kRegexTooDeep, 1},
            {{"d", "-regex", nested("\\(", "\\)", 20000)}, "", kRegexTooDeep, 1},
            {extended(nested("(", ")", 1001)), "", kRegexTooDeep, 1},
            // A word left over after a pattern is a misplaced start point: the usage follows.
            {{"d", "-regex", "d", "d"},
             "",
             diag("paths must precede expression: d") + "Usage: " + DQ +
                 " [-H] [-L] [-P] [-Olevel] [-D help|tree|search|stat|rates|opt|exec|threads] "
                 "[path...] [expression]\n",
             1},
            // The same texts where the dialect accepts them.
            {{"d", "-regextype", "posix-egrep", "-regex", "a{1", "-o", "-regex", "d"},
             "d\n",
             "",
             0},
            {{"d", "-regex", "a\\{1", "-o", "-regex", "*d\\|d"}, "d\n", "", 0},
            {{"d", "-regextype", "posix-extended", "-regex", nested("(", ")", 1000)}, "d\n", "", 0},
            {{"d", "-regex", nested("(", ")", 20000)}, "", "", 0}, // ordinary characters here
            {{"d", "-regex", "[z-a]", "-o", "-regextype", "posix-extended", "-regex", "d)"},
             "",
             "",
             0},
        },
        in(t));
}

TEST(RegexTests, RatesFollowThePattern) {
    TempTree t;
    t.file("f");
    // Of two tests of one cost joined by -a, the optimiser puts the likelier first.
    EXPECT_RAN(dirquest({"-D", "rates", "f", "-regex", "f", "-a", "-iregex", "F*"}, in(t)), "f\n",
               "Predicate success rates after completion:\n"
               " ( -iregex F* [0.8] [1/1=1] -a [0.08] [1/1=1] -regex f [0.1] [1/1=1]  ) -a [0.08] "
               "[1/1=1] -print [1] [1/1=1] \n",
               0);
}
