// The expression language as a run shows it: messages of the lookup, the options
// and the tree builder, the option-order warning, the -D tree dumps, and how the
// operators evaluate.
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

const std::string kUsage =
    "Usage: " + DQ +
    " [-H] [-L] [-P] [-Olevel] [-D help|tree|search|stat|rates|opt|exec|threads] "
    "[path...] [expression]\n";

std::string late_option(const std::string &option, const std::string &non_option) {
    return diag("warning: you have specified the " + option +
                " option after a non-option argument " + non_option +
                ", but options are not positional (" + option +
                " affects tests specified before it as well as those specified after it).  "
                "Please specify options before other arguments.\n");
}

const std::string kDeprecatedD =
    diag("warning: the -d option is deprecated; please use -depth instead, because the latter "
         "is a POSIX-compliant feature.");

} // namespace

// Every message of the lookup, the option primaries and the tree builder. All of
// them come before the walk: nothing is printed and the status is 1.
TEST(ExpressionMessages, EveryCheckInItsOrder) {
    TempTree t;
    t.dir("d");
    const auto unknown = [](const std::string &w) { return diag("unknown predicate `" + w + "'"); };
    const auto missing = [](const std::string &w) {
        return diag("missing argument to `" + w + "'");
    };
    const auto not_decimal = [](const std::string &option, const std::string &quoted) {
        return diag("Expected a positive decimal integer argument to " + option + ", but got " +
                    quoted);
    };
    const std::string no_close_before =
        "invalid expression; expected to find a ')' but didn't see one.  Perhaps you need an "
        "extra predicate after '";
    expect_cases(
        {
            // Lookup: names are exact and case-sensitive; one dash is dropped, no more.
            {{"d", "-Name", "x"}, "", unknown("-Name"), 1},
            {{"d", "--name", "x"}, "", unknown("--name"), 1},
            {{"d", "-bogus"}, "", unknown("-bogus"), 1},
            {{"d", "-noop"}, "", unknown("-noop"), 1},
            // The -newerXY shape needs exactly eight characters.
            {{"d", "-newerxyz", "x"}, "", unknown("-newerxyz"), 1},
            // A word that cannot start an expression: the usage follows, on standard error.
            {{"d", "-print", "foo"}, "", diag("paths must precede expression: foo") + kUsage, 1},
            {{"d", "-print", "))", "-bogus"},
             "",
             diag("paths must precede expression: ))") + kUsage,
             1},
            {{"d", "-print", ""}, "", diag("paths must precede expression: ") + kUsage, 1},
            {{"d", "-print", "-"}, "", diag("paths must precede expression: -") + kUsage, 1},
            // Missing arguments.
            {{"d", "-maxdepth"}, "", missing("-maxdepth"), 1},
            {{"d", "-mindepth"}, "", missing("-mindepth"), 1},
            {{"d", "-name"}, "", missing("-name"), 1},
            // Depth arguments: digits only, zero allowed, the 32-bit limit is out of range.
            {{"d", "-maxdepth", "-1"}, "", not_decimal("-maxdepth", "`-1'"), 1},
            {{"d", "-maxdepth", "+1"}, "", not_decimal("-maxdepth", "`+1'"), 1},
            {{"d", "-maxdepth", "1k"}, "", not_decimal("-maxdepth", "`1k'"), 1},
            {{"d", "-maxdepth", ""}, "", not_decimal("-maxdepth", "`'"), 1},
            {{"d", "-maxdepth", " 1"}, "", not_decimal("-maxdepth", "` 1'"), 1},
            {{"d", "-mindepth", "it's"}, "", not_decimal("-mindepth", "`it\\'s'"), 1},
            {{"d", "-maxdepth", "2147483647"}, "", diag("2147483647"), 1},
            {{"d", "-mindepth", "99999999999"},
             "",
             diag("99999999999: Numerical result out of range"),
             1},
            // The first bad word stops the run; later ones are never looked at.
            {{"d", "-maxdepth", "x", "-bogus"}, "", not_decimal("-maxdepth", "`x'"), 1},
            {{"d", "-bogus", "-maxdepth", "x"}, "", unknown("-bogus"), 1},
            // The tree builder.
            {{"d", "("}, "", diag(no_close_before + "('"), 1},
            {{"d", "-print", "("}, "", diag(no_close_before + "('"), 1},
            // A lone ")" right after the start points is one more start point.
            {{"d", ")"}, "d\n", diag("`)': No such file or directory"), 1},
            {{"d", "(", ")", "-print"},
             "",
             diag("invalid expression; empty parentheses are not allowed."),
             1},
            {{"d", "-print", ")"}, "", diag("you have too many ')'"), 1},
            {{"d", "-true", ")"}, "", diag("you have too many ')'"), 1},
            {{"d", "-a"},
             "",
             diag("invalid expression; you have used a binary operator '-a' with nothing before "
                  "it."),
             1},
            {{"d", "-or", "-print"},
             "",
             diag("invalid expression; you have used a binary operator '-or' with nothing before "
                  "it."),
             1},
            {{"d", "(", ",", "-print", ")"},
             "",
             diag("invalid expression; you have used a binary operator ',' with nothing before "
                  "it."),
             1},
            {{"d", "-name", "x", "-a"}, "", diag("expected an expression after '-a'"), 1},
            {{"d", "-name", "x", ","}, "", diag("expected an expression after ','"), 1},
            {{"d", "!"}, "", diag("expected an expression after '!'"), 1},
            {{"d", "-true", "-not"}, "", diag("expected an expression after '-not'"), 1},
            {{"d", "(", "-name", "x", "-a", ")", "-print"},
             "",
             diag("expected an expression between '-a' and ')'"),
             1},
            {{"d", "(", "!", ")", "-print"},
             "",
             diag("expected an expression between '!' and ')'"),
             1},
            {{"d", "(", "-print"},
             "",
             diag("invalid expression; I was expecting to find a ')' somewhere but did not see "
                  "one."),
             1},
            {{"d", "-print", "-o"}, "", diag("invalid expression"), 1},
            {{"d", "-print", "!"}, "", diag("invalid expression"), 1},
        },
        in(t));
}

// The option-order warning comes from the lookup, before the option takes
// effect: it never stops the run.
TEST(OptionOrderWarning, WhenWarningsAreOn) {
    TempTree t;
    t.file("d/f");
    const RunOptions tty = in(t, {.input_tty = true});
    expect_cases(
        {
            {{"d", "-name", "x", "-maxdepth", "1"}, "", late_option("-maxdepth", "-name"), 0},
            // Punctuation and the constant tests count as non-options; the first one is named.
            {{"d", "!", "-depth", "-o", "-name", "f"}, "d/f\n", late_option("-depth", "!"), 0},
            {{"d", "(", "-xdev", ")", "-name", "f"}, "d/f\n", late_option("-xdev", "("), 0},
            {{"d", "-true", "-name", "x", "-mount"}, "", late_option("-mount", "-true"), 0},
            {{"d", "-false", "-o", "-maxdepth", "0"}, "d\n", late_option("-maxdepth", "-false"), 0},
            // The warning is given once for each misplaced option.
            {{"d", "-name", "f", "-noleaf", "-xdev"},
             "d/f\n",
             late_option("-noleaf", "-name") + late_option("-xdev", "-name"),
             0},
            // -d warns about its order first, then about itself.
            {{"d", "-name", "f", "-d"}, "d/f\n", late_option("-d", "-name") + kDeprecatedD, 0},
            // Options before the first test, and positional options anywhere, never warn.
            {{"d", "-maxdepth", "1", "-depth", "-name", "f"}, "d/f\n", "", 0},
            {{"d", "-name", "f", "-daystart", "-follow", "-daystart"}, "d/f\n", "", 0},
            {{"d", "-nowarn", "-name", "f", "-xdev"}, "d/f\n", "", 0},
            {{"d", "-name", "f", "-nowarn", "-xdev"}, "d/f\n", "", 0},
            {{"d", "-nowarn", "-name", "f", "-d"}, "d/f\n", "", 0},
            // -nowarn then -warn: warnings are on again for what follows.
            {{"d", "-name", "f", "-nowarn", "-warn", "-xdev"},
             "d/f\n",
             late_option("-xdev", "-name"),
             0},
        },
        tty);
}

// Every global option warns after a test; the positional ones never do.
TEST(OptionOrderWarning, EachGlobalOptionButNoPositionalOne) {
    TempTree t;
    t.dir("d");
    const RunOptions tty = in(t, {.input_tty = true});
    const std::vector<std::vector<std::string>> global = {
        {"-depth"}, {"-ignore_readdir_race"},   {"-maxdepth", "3"}, {"-mindepth", "0"},
        {"-mount"}, {"-noignore_readdir_race"}, {"-noleaf"},        {"-warn"},
        {"-xdev"},
    };
    for (const auto &option : global) {
        std::vector<std::string> args = {"d", "-true"};
        args.insert(args.end(), option.begin(), option.end());
        SCOPED_TRACE(words(args));
        EXPECT_RAN(dirquest(args, tty), "d\n", late_option(option[0], "-true"), 0);
    }
    for (const std::string option : {"-daystart", "-follow", "-nowarn"}) {
        SCOPED_TRACE(option);
        EXPECT_RAN(dirquest({"d", "-true", option}, tty), "d\n", "", 0);
    }
}

// Warnings are off when standard input is not a terminal or POSIXLY_CORRECT is
// set (even empty); -warn turns them on, for the words after it only.
TEST(OptionOrderWarning, WhenWarningsAreOff) {
    TempTree t;
    t.dir("d");
    const RunOptions pipe = in(t);
    const RunOptions posix_tty = with_env({"POSIXLY_CORRECT="}, in(t, {.input_tty = true}));
    const std::vector<std::string> late = {"d", "-true", "-maxdepth", "0"};
    const std::vector<std::string> late_d = {"d", "-true", "-d"};
    for (const RunOptions &off : {pipe, posix_tty}) {
        expect_cases(
            {
                {late, "d\n", "", 0},
                {late_d, "d\n", "", 0},
                // -warn after the test warns only about what comes after it.
                {{"d", "-true", "-warn"}, "d\n", "", 0},
                {{"d", "-true", "-warn", "-xdev"}, "d\n", late_option("-xdev", "-true"), 0},
                {{"d", "-warn", "-true", "-d"},
                 "d\n",
                 late_option("-d", "-true") + kDeprecatedD,
                 0},
                {{"d", "-warn", "-d"}, "d\n", kDeprecatedD, 0},
            },
            off);
    }
}

// The dumps of -D tree, byte for byte. The optimiser's dumps come after them;
// only these two are checked here.
TEST(TreeDumps, PredicateListAndEvalTree) {
    TempTree t;
    t.dir("d");
    const auto leaf = [](int indent, const std::string &pred, const std::string &rest) {
        const std::string pad(4 * static_cast<size_t>(indent), ' ');
        return pad + "pred=[" + pred + "] type=primary prec=no " + rest + "\n" + pad +
               "no children.\n";
    };
    const std::string name_x = "cost=Nothing rate=0.10 no side effects ";
    const std::string print = "cost=Nothing rate=1.0 side effects ";
    const struct {
        std::vector<std::string> args;
        std::string out, dumps;
    } cases[] = {
        // The implicit parenthesis, -a and -print.
        {{"-D", "tree", "d", "-name", "x"},
         "",
         "Predicate List:\n"
         "[(] [-name] [)] [-a] [-print] \n"
         "Eval Tree:\n"
         "pred=[-a] type=bi_op prec=and cost=Nothing rate=0.10 no side effects \n"
         "left:\n" +
             leaf(1, "-name x", name_x) + "right:\n" + leaf(1, "-print", print)},
        // No expression: -print alone.
        {{"-D", "tree", "d"},
         "d\n",
         "Predicate List:\n"
         "[-print] \n"
         "Eval Tree:\n" +
             leaf(0, "-print", print)},
        // ! takes one operand in pred_right; , binds loosest; an explicit -print.
        {{"-D", "tree", "d", "!", "-name", "x*", ",", "-false", "-o", "-print"},
         "d\n",
         "Predicate List:\n"
         "[!] [-name] [,] [-false] [-o] [-print] \n"
         "Eval Tree:\n"
         "pred=[,] type=bi_op prec=comma cost=Nothing rate=1.0 no side effects \n"
         "left:\n"
         "    pred=[!] type=uni_op prec=negate cost=Nothing rate=0.20 no side effects \n"
         "    no left.\n"
         "    right:\n" +
             leaf(2, "-name x*", "cost=Nothing rate=0.80 no side effects ") +
             "right:\n"
             "    pred=[-o] type=bi_op prec=or cost=Nothing rate=1.0 no side effects \n"
             "    left:\n" +
             leaf(2, "-false", "cost=Nothing rate=0.0 no side effects ") + "    right:\n" +
             leaf(2, "-print", print)},
        // Options leave no-op nodes named as typed, with their argument.
        {{"-D", "tree", "d", "-maxdepth", "0", "-daystart", "-daystart"},
         "d\n",
         "Predicate List:\n"
         "[(] [-maxdepth] [-a] [-daystart] [-a] [-daystart] [)] [-a] [-print] \n"
         "Eval Tree:\n"
         "pred=[-a] type=bi_op prec=and cost=Nothing rate=1.0 no side effects \n"
         "left:\n"
         "    pred=[-a] type=bi_op prec=and cost=Nothing rate=1.0 no side effects \n"
         "    left:\n"
         "        pred=[-a] type=bi_op prec=and cost=Nothing rate=1.0 no side effects \n"
         "        left:\n" +
             leaf(3, "-maxdepth 0", "cost=Nothing rate=1.0 no side effects ") + "        right:\n" +
             leaf(3, "-daystart", "cost=Nothing rate=1.0 no side effects ") + "    right:\n" +
             leaf(2, "-daystart", "cost=Nothing rate=1.0 no side effects ") + "right:\n" +
             leaf(1, "-print", print)},
        // A test that needs the status says so.
        {{"-D", "tree", "d", "-lname", "l"},
         "",
         "Predicate List:\n"
         "[(] [-lname] [)] [-a] [-print] \n"
         "Eval Tree:\n"
         "pred=[-a] type=bi_op prec=and cost=Nothing rate=0.010 no side effects \n"
         "left:\n" +
             leaf(1, "-lname l", "cost=Nothing rate=0.010 no side effects Needs stat,type") +
             "right:\n" + leaf(1, "-print", print)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(words(c.args));
        const Result r = dirquest(c.args, in(t));
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.dumps, r.err.substr(0, c.dumps.size()));
    }
}

// Without -D tree nothing is dumped; an error in the expression ends the run
// after the list dump and before the tree dump.
TEST(TreeDumps, OnlyWhenAskedAndUpToTheFailingCheck) {
    TempTree t;
    t.dir("d");
    EXPECT_RAN(dirquest({"d", "-name", "x"}, in(t)), "", "", 0);
    EXPECT_RAN(dirquest({"-D", "tree", "d", "-print", ")"}, in(t)), "",
               "Predicate List:\n[-print] [)] \n" + diag("you have too many ')'"), 1);
}

// The operators: precedence, grouping and short-circuiting, seen through the
// side effects of -print.
TEST(Operators, PrecedenceAndShortCircuit) {
    TempTree t;
    t.dir("d");
    const std::vector<OutputCase> cases = {
        {{"-print", "-o", "-print"}, "d\n"},
        {{"-false", "-o", "-print"}, "d\n"},
        {{"-false", "-a", "-print"}, ""},
        {{"-false", "-print"}, ""},
        {{"-true", "-print"}, "d\n"},
        {{"-print", ",", "-print"}, "d\nd\n"},
        {{"-false", ",", "-print"}, "d\n"},
        {{"!", "-print"}, "d\n"},
        {{"!", "-true"}, ""},
        {{"!", "!", "-true"}, "d\n"},
        {{"-not", "-false"}, "d\n"},
        // -a binds tighter than -o: -true -o (-false -a -print).
        {{"-true", "-o", "-false", "-print"}, ""},
        {{"-false", "-o", "-true", "-print"}, "d\n"},
        {{"(", "-true", "-o", "-false", ")", "-print"}, "d\n"},
        // ! binds tighter than -a: (! -false) -a -print.
        {{"!", "-false", "-a", "-print"}, "d\n"},
        // , binds loosest: (-print -o -print) , -print.
        {{"-print", "-o", "-print", ",", "-print"}, "d\nd\n"},
        {{"-false", "-and", "-print", "-or", "-print"}, "d\n"},
        // The default -print covers the whole disjunction.
        {{"-false", "-o", "-true"}, "d\n"},
        {{"-true", "-o", "-false"}, "d\n"},
        // Parentheses that follow an operand get an implicit -a.
        {{"(", "-false", ")", "(", "-print", ")"}, ""},
        {{"-true", "(", "-print", ")"}, "d\n"},
        // An option alone is true and still gets the default -print.
        {{"-xdev"}, "d\n"},
        {{"-false"}, ""},
    };
    expect_outputs(cases, in(t), Order::Exact, {"d", "-maxdepth", "0"});
}

// What the options change in the walk (the depth limits have tests of their own).
TEST(Options, TakeEffect) {
    TempTree t;
    t.file("a/b");
    t.file("target/inner");
    t.symlink("link", "target");
    expect_cases(
        {
            {{"a", "-d"}, "a/b\na\n", "", 0},
            {{"a", "-depth"}, "a/b\na\n", "", 0},
            {{"link"}, "link\n", "", 0},
            {{"link", "-follow"}, "link\nlink/inner\n", "", 0},
            // The last of repeated depth limits wins.
            {{"a", "-maxdepth", "1", "-maxdepth", "0"}, "a\n", "", 0},
            {{"a", "-mindepth", "0", "-mindepth", "1"}, "a/b\n", "", 0},
            {{"a", "-noleaf", "-xdev", "-mount", "-ignore_readdir_race", "-noignore_readdir_race",
              "-daystart", "-warn", "-nowarn"},
             "a\na/b\n",
             "",
             0},
        },
        in(t));
}

// -D rates: after the walk, every node with its counters; "_" for a node never
// evaluated.
TEST(TreeDumps, SuccessRatesAfterTheWalk) {
    TempTree t;
    t.dir("d");
    EXPECT_RAN(dirquest({"-D", "rates", "d", "-name", "x", "-o", "-print", "-o", "-false"}, in(t)),
               "d\n",
               "Predicate success rates after completion:\n"
               " ( -name x [0.1] [0/1=0] -o [1] [1/1=1] -print [1] [1/1=1]  ) -o [1] [1/1=1] "
               "-false [0] [0/0=_] \n",
               0);
}
