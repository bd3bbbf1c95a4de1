// The optimiser: the shapes it gives, its dumps, and that no level changes what a
// run does (output, order, files written, commands run, status).
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "trace.h"

using namespace e2e;

namespace {

const std::vector<std::string> kLevels = {"-O0", "-O1", "-O2", "-O3"};

// Standard error from the line `from` on.
std::string dump_from(const std::string &err, const std::string &from) {
    const size_t at = err.find(from);
    return at == std::string::npos ? "(no \"" + from + "\" in: " + err + ")" : err.substr(at);
}

// The lines of `text` that contain none of the tree dump's own lines.
std::string trace_lines(const std::string &text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const size_t word = line.find_first_not_of(' ');
        const std::string rest = word == std::string::npos ? "" : line.substr(word);
        if (rest.rfind("pred=[", 0) == 0 || rest == "left:" || rest == "right:" ||
            rest == "no left." || rest == "no right." || rest == "no children.")
            continue;
        kept += line + "\n";
    }
    return kept;
}

} // namespace

// The final dumps, worked out by hand: -name moves ahead of -type at level 0,
// and the chain gains an -a without a left operand at its end.
TEST(OptimiserDumps, OptimisedTreeAndCommandLine) {
    TempTree t;
    t.dir("d");
    const Result r = dirquest({"-D", "tree", "d", "-type", "d", "-name", "x"}, in(t));
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Optimized Eval Tree:\n"
              "pred=[-a] type=bi_op prec=and cost=Nothing rate=0.040 no side effects \n"
              "left:\n"
              "    pred=[-a] type=bi_op prec=and cost=Nothing rate=0.40 no side effects \n"
              "    left:\n"
              "        pred=[-a] type=bi_op prec=and cost=Nothing rate=0.10 no side effects \n"
              "        no left.\n"
              "        right:\n"
              "            pred=[-name x] type=primary prec=no cost=Nothing rate=0.10 no side "
              "effects \n"
              "            no children.\n"
              "    right:\n"
              "        pred=[-type d] type=primary prec=no cost=Type rate=0.40 no side effects "
              "Needs type\n"
              "        no children.\n"
              "right:\n"
              "    pred=[-print] type=primary prec=no cost=Nothing rate=1.0 side effects \n"
              "    no children.\n"
              "Optimized command line:\n"
              " ( -name x [0.1] -a [0.4] [need type] -type d [0.4]  ) -a [0.04] -print [1] \n",
              dump_from(r.err, "Optimized Eval Tree:"));
}

// The command line after optimisation, by level and shape.
TEST(OptimiserDumps, OrderByLevel) {
    TempTree t;
    t.dir("d");
    const std::string size_type_name =
        " (  ( -name x [0.1] -a [0.95] [need type] -type f [0.95]  ) -a [0.9] [call stat] -size "
        "+1 [0.9]  ) -a [0.0855] -print [1] \n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        // Nothing moves across -print.
        {{"-O0", "d", "-type", "d", "-print", "-name", "x"},
         " ( [need type] -type d [0.4] -a [0.4] -print [1]  ) -a [0.1] -name x [0.1] \n"},
        {{"-O3", "d", "-size", "+1", "-type", "f", "-name", "x"}, size_type_name},
        // At level 0 only the arm swap moves -type ahead of -size.
        {{"-O0", "d", "-size", "+1", "-type", "f", "-name", "x"},
         " (  ( -name x [0.1] -a [0.9] [need type] -type f [0.95]  ) -a [0.855] [call stat] "
         "-size +1 [0.9]  ) -a [0.0855] -print [1] \n"},
        // One class: the list is sorted by rate (rising for -a, falling for -o),
        // then the arm swaps exchange neighbours by rate the other way round.
        {{"-O3", "d", "-size", "+1k", "-empty", "-uid", "0"},
         " (  ( [call stat] [need type] -uid 0 [0.99] -a [0.009] [call stat] [need type] -empty "
         "[0.01]  ) -a [0.00891] [call stat] -size +1 [0.9]  ) -a [0.00891] -print [1] \n"},
        {{"-O3", "d", "-size", "+1k", "-o", "-empty", "-o", "-uid", "0"},
         " (  ( [call stat] [need type] -empty [0.01] -o [1] [call stat] -size +1 [0.9]  ) -o [1] "
         "[call stat] [need type] -uid 0 [0.99]  ) -a [1] -print [1] \n"},
        // A comma chain keeps its order.
        {{"-O3", "d", "-type", "d", ",", "-name", "a"},
         " (  ( , [1] [need type] -type d [0.4]  ) , [1] -name a [0.1]  ) -a [1] -print [1] \n"},
        // No operator at all: the -print is wrapped.
        {{"d", "-print"}, "-a [1] -print [1] \n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-D", "tree"});
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Optimized command line:\n" + c.line,
                  dump_from(r.err, "Optimized command line:"));
    }
}

// The primaries of the optimised command line, in the order they are evaluated.
std::string evaluation_order(const std::string &err) {
    std::istringstream in(dump_from(err, "Optimized command line:\n").substr(24));
    std::string order;
    for (std::string word; in >> word;)
        if (word.size() > 1 && word[0] == '-' && word != "-a" && word != "-o")
            order += (order.empty() ? "" : " ") + word;
    return order;
}

// Which operands each level groups, in the -D opt trace, and the order they end
// in once the lists are spliced back and the arm swaps have run.
TEST(OptimiserDumps, GroupsByLevel) {
    TempTree t;
    t.dir("d");
    const std::string promoted = "promoting cheap predicate -name y into name_list\n";
    const std::string cheap = "promoting cheap predicate -regex x into name_list\n"
                              "promoting cheap predicate -true into name_list\n";
    const std::string by_type = "categorising predicate -type d by cost (Type)\n";
    const std::string by_status = "categorising predicate -xtype f by cost (StatInfo)\n"
                                  "categorising predicate -size +1 by cost (StatInfo)\n";
    const struct {
        std::string level, trace, order;
    } cases[] = {
        {"0", promoted, "-true -name -regex -size -xtype -type -print"},
        {"1", promoted + cheap, "-true -regex -name -type -size -xtype -print"},
        {"2", promoted + cheap + by_type, "-true -regex -name -type -xtype -size -print"},
        {"3", promoted + cheap + by_type + by_status,
         "-true -regex -name -type -xtype -size -print"},
        // Every level above 3 does what 3 does.
        {"9", promoted + cheap + by_type + by_status,
         "-true -regex -name -type -xtype -size -print"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("-O" + c.level);
        const Result r = dirquest({"-D", "opt", "-O" + c.level, "d", "-size", "+1k", "-xtype", "f",
                                   "-type", "d", "-true", "-regex", "x", "-name", "y"},
                                  in(t));
        EXPECT_EQ(0, r.status);
        std::string trace;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("-O" + c.level + ": ", 0) == 0)
                trace += line.substr(5) + "\n";
        EXPECT_EQ(c.trace, trace);
        EXPECT_EQ(c.order, evaluation_order(r.err));
    }
}

// An action's class in the optimised tree: a format's from what it prints, a
// command's from its form.
TEST(OptimiserDumps, CostsOfActions) {
    TempTree t;
    t.file("f");
    const struct {
        std::vector<std::string> action;
        std::string line;
    } cases[] = {
        {{"-printf", "%f"}, "pred=[-printf %f] type=primary prec=no cost=Nothing "},
        {{"-printf", "%y"}, "pred=[-printf %y] type=primary prec=no cost=Type "},
        {{"-printf", "%f %s"}, "pred=[-printf %f %s] type=primary prec=no cost=StatInfo "},
        {{"-printf", "%l"}, "pred=[-printf %l] type=primary prec=no cost=LinkName "},
        {{"-exec", "true", "{}", "+"}, "pred=[-exec true] type=primary prec=no cost=EventualExec "},
        {{"-exec", "true", "{}", ";"},
         "pred=[-exec true] type=primary prec=no cost=ImmediateExec "},
        {{"-execdir", "true", "{}", "+"},
         "pred=[-execdir true] type=primary prec=no cost=EventualExec "},
        {{"-fls", "/dev/null"}, "pred=[-fls /dev/null] type=primary prec=no cost=StatInfo "},
        {{"-delete"}, "pred=[-delete] type=primary prec=no cost=SyncDiskHit "},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-D", "tree", "f", "-false"};
        args.insert(args.end(), c.action.begin(), c.action.end());
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, dump_from(r.err, "Optimized Eval Tree:").find(c.line))
            << r.err;
    }
}

// -D opt: the promotions, the lists before and after sorting, every swap decision.
TEST(OptimiserDumps, DecisionTrace) {
    TempTree t;
    t.dir("d");
    const Result r = dirquest({"-D", "opt", "-O3", "d", "-size", "+1", "-name", "x"}, in(t));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Normalized Eval Tree:\n"
              "-O3: promoting cheap predicate -name x into name_list\n"
              "-O3: categorising predicate -size +1 by cost (StatInfo)\n"
              "predlist before merge sort:\n"
              "predlist after merge sort:\n"
              "predlist before merge sort:\n"
              "predlist after merge sort:\n"
              "Not an arm swap candidate (Right subtree has side-effects):\n"
              "Not an arm swap candidate (efficient as-is):\n"
              "Not an arm swap candidate (Doesn't have two arms):\n"
              "Not an arm swap candidate (Not a binary operation):\n"
              "Not an arm swap candidate (Not a binary operation):\n"
              "Not an arm swap candidate (Not a binary operation):\n"
              "Optimized Eval Tree:\n"
              "Optimized command line:\n"
              " ( -name x [0.1] -a [0.9] [call stat] -size +1 [0.9]  ) -a [0.09] -print [1] \n",
              trace_lines(dump_from(r.err, "Normalized Eval Tree:")));
    // The lists are dumped at indent 2.
    EXPECT_NE(std::string::npos,
              r.err.find("predlist before merge sort:\n        pred=[-a] type=bi_op prec=and "))
        << r.err;
}

// The primaries of each "predlist after merge sort" dump, one line per list: a
// list is dumped from its front, so they appear in the order they are evaluated.
std::string sorted_lists(const std::string &err) {
    std::istringstream in(err);
    std::string lists;
    bool in_list = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("predlist after merge sort:", 0) == 0) {
            in_list = true;
            lists += "list:";
            continue;
        }
        if (!in_list)
            continue;
        if (line.rfind(" ", 0) != 0) {
            in_list = false;
            lists += "\n";
            continue;
        }
        const size_t at = line.find("pred=[");
        if (at != std::string::npos && line.find("type=primary") != std::string::npos) {
            const size_t name = at + 6;
            lists.push_back(' ');
            lists.append(line, name, line.find(']', name) - name);
        }
    }
    return lists;
}

// Within a class each operand in turn goes after the first one already placed
// that it is less likely than (under -a) or more likely than (under -o), or to
// the front when there is none; the front is evaluated last. Under -a that is
// the least likely first; under -o it is not a full sort (the second case).
TEST(OptimiserDumps, ListsSortedByRate) {
    TempTree t;
    t.dir("d");
    const struct {
        std::vector<std::string> expr;
        std::string lists;
    } cases[] = {
        {{"-size", "+1k", "-empty", "-uid", "0"}, "list: -empty -size +1 -uid 0\n"},
        {{"-size", "+1k", "-o", "-empty", "-o", "-uid", "0"}, "list: -size +1 -uid 0 -empty\n"},
        {{"-uid", "0", "-o", "-size", "+1k", "-o", "-empty"}, "list: -uid 0 -size +1 -empty\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-D", "opt", "-O3", "d"};
        args.insert(args.end(), c.expr.begin(), c.expr.end());
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.lists, sorted_lists(r.err));
    }
}

// The lines of the arm-swap decisions.
std::string swap_decisions(const std::string &err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Success rates:", 0) == 0 || line.rfind("Not an arm swap", 0) == 0 ||
            line.rfind("Performing arm swap", 0) == 0)
            kept += line + "\n";
    return kept;
}

// Every arm-swap decision in order: costs first, then rates, which make -o and
// -a swap in opposite directions; a comma's operands never swap, since its value
// is its right operand's.
TEST(OptimiserDumps, SwapDecisions) {
    TempTree t;
    t.dir("d");
    const std::string kRight = "Not an arm swap candidate (Right subtree has side-effects):\n";
    const std::string kTwoArms = "Not an arm swap candidate (Doesn't have two arms):\n";
    const std::string kLeaf = "Not an arm swap candidate (Not a binary operation):\n";
    const struct {
        std::vector<std::string> expr;
        std::string decisions;
        std::string out;
    } cases[] = {
        {{"-name", "*x", "-o", "-name", "y"},
         kRight + kTwoArms +
             "Success rates: l=0.800000, r=0.100000\n"
             "Performing arm swap on:\n"
             "Success rates: l=0.100000, r=0.800000\n"
             "Not an arm swap candidate (Operation is OR and right success rate >= left):\n" +
             kTwoArms + kLeaf + kLeaf + kLeaf,
         ""},
        {{"-name", "y", "-name", "*x"},
         kRight +
             "Success rates: l=0.100000, r=0.800000\n"
             "Performing arm swap on:\n"
             "Success rates: l=0.800000, r=0.100000\n"
             "Not an arm swap candidate (Operation is AND and right success rate <= left):\n" +
             kTwoArms + kLeaf + kLeaf + kLeaf,
         ""},
        {{"-name", "*x", ",", "-size", "1"},
         kRight + kTwoArms + "Not an arm swap candidate (efficient as-is):\n" + kTwoArms + kLeaf +
             kLeaf + kLeaf,
         ""},
        {{"-size", "-9", ",", "-name", "*x"},
         kRight + kTwoArms + "Not an arm swap candidate (Not AND or OR):\n" + kTwoArms + kLeaf +
             kLeaf + kLeaf,
         ""},
        {{"-type", "d", ",", "-name", "x"},
         kRight + kTwoArms + "Not an arm swap candidate (Not AND or OR):\n" + kTwoArms + kLeaf +
             kLeaf + kLeaf,
         ""},
        {{"-name", "x", ",", "-type", "d"},
         kRight + kTwoArms + "Not an arm swap candidate (efficient as-is):\n" + kTwoArms + kLeaf +
             kLeaf + kLeaf,
         "d\n"},
        // An action evaluated first keeps the test after it in place.
        {{"-fprint", "/dev/null", "-name", "x"},
         "Not an arm swap candidate (Left subtree has side-effects):\n" + kTwoArms + kLeaf + kLeaf,
         ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-D", "opt", "d"};
        args.insert(args.end(), c.expr.begin(), c.expr.end());
        SCOPED_TRACE(words(args));
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.decisions, swap_decisions(r.err));
    }
}

// What every level must leave alone, on hand-picked expressions.
TEST(OptimiserLevels, SameRunAtEveryLevel) {
    TempTree t;
    t.file("r/a.c", "12345");
    t.file("r/big.c", std::string(5000, 'x'));
    t.file("r/notes.txt", std::string(3000, 'y'));
    t.file("r/sub/b.c");
    t.dir("r/sub/empty");
    t.symlink("r/link", "a.c");
    const std::vector<std::vector<std::string>> expressions = {
        {"-size", "+1k", "-name", "*.c"},
        {"-type", "f", "-print", "-name", "*.c", "-print"},
        {"-name", "sub", "-prune", "-o", "-type", "f", "-print"},
        {"-empty", "-o", "-size", "-2", "-name", "*.c"},
        {"!", "-type", "d", "-name", "*.c", ",", "-type", "l", "-print0"},
        {"(", "-size", "+4k", "-o", "-name", "a*", ")", "-type", "f", "-quit"},
        {"-links", "1", "-type", "f", "-name", "b*"},
    };
    for (const auto &expr : expressions) {
        std::vector<std::string> base = {"r"};
        base.insert(base.end(), expr.begin(), expr.end());
        SCOPED_TRACE(words(base));
        const Result first = dirquest(base, in(t));
        EXPECT_EQ(0, first.status) << first.err;
        for (const std::string &level : kLevels) {
            std::vector<std::string> args = base;
            args.insert(args.begin(), level);
            EXPECT_RAN(dirquest(args, in(t)), first.out, first.err, first.status) << level;
        }
    }
}

namespace {

// Random expressions over the primaries this program has, with the actions
// that leave the tree as it is. Each comes twice: as it is, and with every test
// T written ( T -fprint /dev/null ), which has the same value but a side effect,
// so that no level may move it or move anything across it: that form is
// evaluated in the order written.
class ExpressionMaker {
  public:
    ExpressionMaker(unsigned seed, const std::vector<std::vector<std::string>> &tests,
                    const std::vector<std::vector<std::string>> &actions)
        : random_(seed), tests_(tests), actions_(actions) {}

    struct Expression {
        std::vector<std::string> plain, pinned;
        bool has_output_action = false; // which drops the default -print
    };

    Expression expression() {
        Expression e;
        add_chain(e, 0);
        // The -fprint of the pinned form would drop the default -print.
        if (!e.has_output_action) {
            e.pinned.insert(e.pinned.begin(), "(");
            e.pinned.insert(e.pinned.end(), {")", "-print"});
        }
        return e;
    }

  private:
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    static void add(Expression &e, const std::vector<std::string> &words) {
        e.plain.insert(e.plain.end(), words.begin(), words.end());
        e.pinned.insert(e.pinned.end(), words.begin(), words.end());
    }

    void add_operand(Expression &e, int depth) {
        const size_t pick = below(10);
        if (pick == 0 && depth < 3) {
            add(e, {"("});
            add_chain(e, depth + 1);
            add(e, {")"});
        } else if (pick == 1) {
            add(e, {"!"});
            add_operand(e, depth + 1);
        } else if (pick < 4) {
            const auto &action = actions_[below(actions_.size())];
            add(e, action);
            if (action[0] != "-prune" && action[0] != "-quit")
                e.has_output_action = true;
        } else {
            const auto &test = tests_[below(tests_.size())];
            e.plain.insert(e.plain.end(), test.begin(), test.end());
            e.pinned.push_back("(");
            e.pinned.insert(e.pinned.end(), test.begin(), test.end());
            e.pinned.insert(e.pinned.end(), {"-fprint", "/dev/null", ")"});
        }
    }

    void add_chain(Expression &e, int depth) {
        static const char *const operators[] = {"-a", "-o", ",", nullptr, nullptr};
        const size_t operands = 1 + below(depth == 0 ? 6 : 3);
        for (size_t k = 0; k < operands; ++k) {
            if (k > 0)
                if (const char *op = operators[below(5)])
                    add(e, {op}); // otherwise the implicit -a
            add_operand(e, depth);
        }
    }

    std::mt19937 random_;
    const std::vector<std::vector<std::string>> &tests_;
    const std::vector<std::vector<std::string>> &actions_;
};

// Each candidate is a primary this program accepts: one that were refused would
// fail alike at every level and prove nothing.
void expect_accepted(const TempTree &t, const std::vector<std::vector<std::string>> &candidates) {
    for (const auto &candidate : candidates) {
        std::vector<std::string> args = {"-maxdepth", "0"};
        args.insert(args.end(), candidate.begin(), candidate.end());
        const Result r = dirquest(args, in(t));
        EXPECT_EQ(0, r.status) << words(candidate) << ": " << r.err;
    }
}

} // namespace

TEST(OptimiserLevels, RandomExpressionsRunAlikeAtEveryLevel) {
    TempTree t;
    t.file("r/a.c", "12345");
    t.file("r/big.c", std::string(5000, 'x'));
    t.file("r/notes.txt", std::string(3000, 'y'));
    t.file("r/Makefile", "all:\n", 0755);
    t.file("r/sub/b.c");
    t.file("r/sub/deep/c.h", "int c;\n", 0600);
    t.dir("r/sub/empty");
    t.dir("r/other/x");
    t.symlink("r/link", "a.c");
    t.symlink("r/dangling", "nowhere");
    t.hardlink("r/other/twin.c", "r/a.c");
    t.fifo("r/pipe");
    t.dir("out");
    const std::vector<std::string> out_files = {"out/1", "out/2", "out/3", "out/4"};

    const std::vector<std::vector<std::string>> tests = {
        {"-name", "*.c"},
        {"-name", "sub"},
        {"-iname", "A*"},
        {"-path", "*sub*"},
        {"-ipath", "*/OTHER"},
        {"-regex", ".*\\.h"},
        {"-iregex", ".*B.*"},
        {"-lname", "*"},
        {"-type", "f"},
        {"-type", "d"},
        {"-type", "l"},
        {"-xtype", "f"},
        {"-size", "+1k"},
        {"-size", "-2"},
        {"-empty"},
        {"-links", "+1"},
        {"-uid", "0"},
        {"-user", "root"},
        {"-perm", "-0644"},
        {"-true"},
        {"-false"},
        {"-readable"},
        {"-executable"},
        {"-newer", "r/a.c"},
        {"-mtime", "-1"},
        {"-mmin", "+5"},
        {"-samefile", "r/a.c"},
        {"-inum", "1"},
        {"-nouser"},
        {"-group", "root"},
        {"-wholename", "r/*"},
        {"-iwholename", "*/SUB/*"},
        {"-ilname", "A.C"},
        {"-type", "p"},
        {"-xtype", "l"},
        {"-size", "5c"},
        {"-links", "1"},
        {"-gid", "0"},
        {"-nogroup"},
        {"-writable"},
        {"-perm", "/0111"},
        {"-perm", "0600"},
        {"-atime", "0"},
        {"-amin", "-60"},
        {"-ctime", "+100"},
        {"-cmin", "-10"},
        {"-used", "-1"},
        {"-anewer", "r/a.c"},
        {"-cnewer", "r/big.c"},
        {"-newermt", "2000-01-01"},
        {"-fstype", "tmpfs"},
    };
    const std::vector<std::vector<std::string>> actions = {
        {"-print"},
        {"-print0"},
        {"-fprint", out_files[0]},
        {"-fprint0", out_files[1]},
        {"-fprintf", out_files[2], "%p %s\\n"},
        {"-printf", "[%f]"},
        {"-prune"},
        {"-quit"},
        {"-exec", "echo", "single", "{}", ";"},
        {"-exec", "echo", "batch", "{}", "+"},
        {"-execdir", "echo", "here", "{}", ";"},
        {"-ls"},
        {"-fls", out_files[3]},
    };
    expect_accepted(t, tests);
    expect_accepted(t, actions);

    const unsigned first_seed = 20261222, count = 150;
    unsigned succeeded = 0;
    for (unsigned seed = first_seed; seed < first_seed + count; ++seed) {
        ExpressionMaker maker(seed, tests, actions);
        ExpressionMaker::Expression e = maker.expression();
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << words(e.plain));
        std::vector<Result> runs;
        std::vector<std::vector<std::string>> written;
        // The pinned form first, as the reference; then the plain one at each level.
        std::vector<std::vector<std::string>> command_lines = {{"r"}};
        command_lines[0].insert(command_lines[0].end(), e.pinned.begin(), e.pinned.end());
        for (const std::string &level : kLevels) {
            command_lines.push_back({level, "r"});
            command_lines.back().insert(command_lines.back().end(), e.plain.begin(), e.plain.end());
        }
        for (const std::vector<std::string> &args : command_lines) {
            for (const std::string &f : out_files)
                std::remove(t.path(f).c_str());
            runs.push_back(dirquest(args, in(t)));
            written.emplace_back();
            for (const std::string &f : out_files)
                written.back().push_back(contents(t.path(f)));
        }
        for (size_t k = 1; k < runs.size(); ++k) {
            SCOPED_TRACE(command_lines[k][0]);
            EXPECT_RAN(runs[k], runs[0].out, runs[0].err, runs[0].status);
            EXPECT_EQ(written[0], written[k]);
        }
        EXPECT_EQ(std::string::npos, runs[0].err.find("no cost entry")) << runs[0].err;
        succeeded += runs[0].status == 0;
    }
    // Expressions that were all refused would prove nothing.
    EXPECT_GE(succeeded, count * 3 / 4);
}

namespace {

// The status calls of a traced run that name an entry ending in `suffix`.
int calls_on_names_ending(const TempTree &t, const std::string &suffix) {
    std::ifstream log(t.path("strace.log"));
    int calls = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find(suffix + "\"") != std::string::npos)
            ++calls;
    return calls;
}

} // namespace

// The point of the reordering: a name test costs no system call, so with it
// first only the entries whose name matches have their status read, whichever
// order the tests were written in and at every level.
TEST(OptimiserSyscalls, OnlyTheNamesThatMatchCostAStatusCall) {
    if (const std::string why = strace_unusable(); !why.empty())
        GTEST_SKIP() << why;
    TempTree t;
    const int dirs = 10, files = 40, sources = 4;
    std::string expected;
    for (int d = 0; d < dirs; ++d)
        for (int f = 0; f < files; ++f) {
            const bool source = f < sources, big = f % 2 == 0;
            const std::string path =
                "tree/d" + std::to_string(d) + "/f" + std::to_string(f) + (source ? ".c" : ".txt");
            t.file(path, std::string(big ? 2000 : 10, 'x'));
            if (source && big)
                expected += path + "\n";
        }

    Result r;
    const int name_only = count_traced_calls(t, "%%stat", {"tree", "-name", "*.c"}, &r);
    ASSERT_EQ(0, r.status) << r.err;
    for (const std::string &level : kLevels)
        for (const auto &expr : {std::vector<std::string>{"-size", "+1k", "-name", "*.c"},
                                 std::vector<std::string>{"-name", "*.c", "-size", "+1k"}}) {
            std::vector<std::string> args = {level, "tree"};
            args.insert(args.end(), expr.begin(), expr.end());
            SCOPED_TRACE(words(args));
            const int calls = count_traced_calls(t, "%%stat", args, &r);
            EXPECT_RAN_SORTED(r, expected, "", 0);
            EXPECT_EQ(dirs * sources, calls_on_names_ending(t, ".c"));
            EXPECT_EQ(0, calls_on_names_ending(t, ".txt"));
            EXPECT_EQ(name_only + dirs * sources, calls);
        }
}
