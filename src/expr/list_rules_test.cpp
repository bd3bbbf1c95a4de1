// Predicate nodes, the implicit -a, the consistency checks, the tree built from a
// command line, the derived rates and the dumps.
#include "expr/list_rules.h"
#include "node/nodes.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "expr/build.h"
#include "expr/dump.h"
#include "expr/evaluate.h"
#include "expr/operators.h"
#include "expr/options.h"
#include "expr/parser.h"
#include "expr/rates.h"
#include "kept_argv.h"
#include "requirements.h"
#include "util/options.h"

namespace {

// Leaves options as they stand, so a test can set start_time or day_start first and see them used;
// build() is the variant that resets them. Whatever the parse does to options and pred_list stays
// behind for the test to read.
Predicate *build_words(const std::vector<std::string> &words) {
    int argc;
    char **argv = kept_argv(words, &argc);
    return build_unoptimised_tree(argc, argv, 1);
}

// Parsing writes to the global options, so a test that skips this sees what the previous command
// line left. Warnings begin off, which makes a true value after -warn the word's own doing.
void fresh_options() {
    init_options(&options);
    options.warnings = false;
}

// Returns the tree before optimisation. The flat list it was made from is still reachable through
// pred_list, so one call serves both shape() and list_names().
Predicate *build(const std::vector<std::string> &words) {
    fresh_options();
    return build_words(words);
}

// (op left right) for operators, name:argument for primaries, _ for no child.
std::string shape(const Predicate *node) {
    if (node == nullptr)
        return "_";
    std::string name = node->p_name;
    if (node->arg_text != nullptr)
        name += std::string(":") + node->arg_text;
    // A node without children prints bare, so _ appears only beside a real child: "! -name a"
    // gives (! _ -name:a), which pins the operand of ! to the right side.
    if (node->pred_left == nullptr && node->pred_right == nullptr)
        return name;
    return "(" + name + " " + shape(node->pred_left) + " " + shape(node->pred_right) + ")";
}

// Walks the flat list, not the tree, so parentheses still show here. A * marks a node with
// artificial set, and every name is followed by a space, hence the trailing space in the expected
// strings.
std::string list_names() {
    std::string text;
    for (const Predicate *node = pred_list; node != nullptr; node = node->pred_next) {
        text += node->p_name;
        if (node->artificial)
            text += "*";
        text += " ";
    }
    return text;
}

template <typename Dump> std::string captured(Dump dump) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    dump(stream);
    // The stream must be closed before buffer and size are read: open_memstream makes them final
    // only on a flush or close. The buffer is malloc'd and the caller's to free.
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// The check is not fatal: a missing row is reported by name, and null still goes back to the
// caller. Names are given without the dash.
const ParserTableEntry *row(const char *name) {
    const ParserTableEntry *entry = find_parser(name);
    EXPECT_NE(nullptr, entry) << name;
    return entry;
}

// The marks ! ( ) , count only as whole words, so !x and (( are refused. A ) or , counts only when
// leading is false, and a dash needs at least one character after it.
TEST(StartsExpression, ByFirstCharacter) {
    const struct {
        const char *word;
        bool leading, expected;
    } cases[] = {
        {"!", true, true},    {"(", true, true},   {"!x", false, false},  {"((", false, false},
        {")", true, false},   {")", false, true},  {",", true, false},    {",", false, true},
        {"),", false, false}, {"-", false, false}, {"-x", true, true},    {"--", true, true},
        {"", false, false},   {"x", false, false}, {"/-x", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, starts_expression(c.word, c.leading))
            << '"' << c.word << "\" leading " << c.leading;
}

TEST(NewPred, DefaultsAndAppending) {
    fresh_options();
    // Set before the first node is made, because literal_control_chars is expected to follow this
    // option.
    options.pass_control_chars = true;
    // new_pred appends to the global list, so both ends have to be null for the next node to
    // become its head as well as its tail.
    pred_list = pred_list_last = nullptr;
    Predicate *first = new_pred(row("name"));
    Predicate *second = new_pred(row("print"));
    EXPECT_EQ(first, pred_list);
    EXPECT_EQ(second, pred_list_last);
    EXPECT_EQ(second, first->pred_next);
    // A fresh node has no routine, name or type; whoever asked for it must fill these in before
    // the list is checked or joined with -a.
    EXPECT_EQ(nullptr, first->pred_func);
    EXPECT_EQ(nullptr, first->p_name);
    EXPECT_EQ(NO_TYPE, first->p_type);
    EXPECT_EQ(NO_PREC, first->p_prec);
    EXPECT_FALSE(first->side_effects);
    EXPECT_FALSE(first->no_default_print);
    // Both needs start out true, so a parser whose predicate can do without the file's status or
    // type has to clear them itself, as make_operator does.
    EXPECT_TRUE(first->need_stat);
    EXPECT_TRUE(first->need_type);
    EXPECT_EQ(COST_NOTHING, first->p_cost);
    EXPECT_EQ(1.0f, first->est_success_rate);
    EXPECT_TRUE(first->literal_control_chars);
    EXPECT_FALSE(first->artificial);
    EXPECT_EQ(nullptr, first->arg_text);
    EXPECT_EQ(0u, first->evaluations);
    EXPECT_EQ(0u, first->successes);
    EXPECT_EQ(row("name"), first->parser_entry);

    pred_list = pred_list_last = nullptr;
    Predicate *primary = insert_primary(row("true"));
    EXPECT_EQ(&pred_true, primary->pred_func);
    EXPECT_STREQ("true", primary->p_name);
    EXPECT_EQ(PRIMARY, primary->p_type);
    // insert_primary takes the routine from the row, while insert_primary_with takes the caller's,
    // even where the row names another.
    Predicate *with = insert_primary_with(row("true"), pred_false);
    EXPECT_EQ(&pred_false, with->pred_func);
}

// An -a goes in before a node that begins an operand exactly when the node before it
// ends an operand.
TEST(NewPred, ImplicitAndAfterOperandsOnly) {
    const struct {
        PredicateType last;
        bool and_inserted;
    } cases[] = {
        {PRIMARY, true}, {CLOSE_PAREN, true}, {UNI_OP, false}, {BI_OP, false}, {OPEN_PAREN, false},
    };
    for (const auto &c : cases) {
        pred_list = pred_list_last = nullptr;
        // The type is set by hand, since only the type of the preceding node decides whether an -a
        // goes in; the print row merely supplies a node.
        new_pred(row("print"))->p_type = c.last;
        Predicate *before = pred_list_last;
        Predicate *node = new_pred(row("name"));
        node->p_type = PRIMARY;
        insert_implicit_ands(before);
        // An insertion happens in front of the new node, so the tail of the list must not move
        // whether or not an -a was added.
        EXPECT_EQ(node, pred_list_last);
        if (c.and_inserted) {
            Predicate *and_node = before->pred_next;
            ASSERT_NE(node, and_node) << c.last;
            EXPECT_EQ(&pred_and, and_node->pred_func);
            EXPECT_STREQ("-a", and_node->p_name);
            EXPECT_EQ(BI_OP, and_node->p_type);
            EXPECT_EQ(AND_PREC, and_node->p_prec);
            EXPECT_FALSE(and_node->need_stat);
            EXPECT_FALSE(and_node->need_type);
            // The implicit -a is not marked artificial, unlike the added parentheses and default
            // -print, so list_names() shows it without a star.
            EXPECT_FALSE(and_node->artificial);
            EXPECT_EQ(node, and_node->pred_next);
        } else {
            EXPECT_EQ(node, before->pred_next) << c.last;
        }
    }
    pred_list = pred_list_last = nullptr;
    // This node keeps NO_TYPE, which neither ends an operand nor awaits one, so the call exits
    // with status 1. The death test runs it in a child process, and this process carries on.
    Predicate *untyped = new_pred(row("print"));
    new_pred(row("name"))->p_type = PRIMARY;
    EXPECT_EXIT(insert_implicit_ands(untyped), ::testing::ExitedWithCode(1),
                "oops -- invalid default insertion of and!");
}

// The DeathTest suffix makes googletest run this suite ahead of those without it.
TEST(CheckPredListDeathTest, NamesTheBrokenRule) {
    // Starts a new one-node list and gives the node its row's own routine, so that each case below
    // departs from a valid node only by the fields it sets.
    const auto node_for = [](const char *name) {
        pred_list = pred_list_last = nullptr;
        Predicate *node = new_pred(row(name));
        node->pred_func = row(name)->pred_func;
        return node;
    };
    Predicate *no_routine = node_for("name");
    no_routine->pred_func = nullptr;
    EXPECT_DEATH(check_pred_list(no_routine), "every node has a predicate routine");

    Predicate *other_routine = node_for("name");
    other_routine->pred_func = pred_true;
    EXPECT_DEATH(check_pred_list(other_routine), "uses its row's predicate routine");

    Predicate *quiet_action = node_for("print");
    quiet_action->no_default_print = true;
    EXPECT_DEATH(check_pred_list(quiet_action), "actions have side effects");

    // With side effects set, the previous rule holds, but no_default_print is still false, which
    // disagrees with what the print routine is listed as having.
    Predicate *printing_action = node_for("print");
    printing_action->side_effects = true;
    EXPECT_DEATH(check_pred_list(printing_action), "its routine's side effects and default print");

    Predicate *noisy_test = node_for("name");
    noisy_test->side_effects = true;
    EXPECT_DEATH(check_pred_list(noisy_test), "neither side effects nor no_default_print");

    // The rules hold for every node after the one given, too.
    Predicate *good = node_for("name");
    // The appended node has no routine yet, while the one passed in is valid, so the message can
    // only come from the walk reaching the second node.
    new_pred(row("name"));
    EXPECT_DEATH(check_pred_list(good), "every node has a predicate routine");
    // An option typed on the command line leaves a node of the noop row instead, as
    // ListLabelsAndDefaultPrint shows.
    EXPECT_DEATH(new_pred(row("maxdepth")), "options do not create nodes");
}

TEST(BuildExpression, ShapeByPrecedence) {
    // A default -print is joined on top with -a unless the words hold an action: "-name x" gains
    // one, while "-print -name x" does not.
    const struct {
        std::vector<std::string> words;
        // Operators appear as typed: -or and -not keep those names, although parse_or and
        // parse_negate first call their nodes -o and !. An -a that nobody typed is shown as -a.
        std::string tree;
    } cases[] = {
        {{}, "-print"},
        {{"start", "other"}, "-print"},
        {{"-name", "x"}, "(-a -name:x -print)"},
        {{"-print", "-name", "x"}, "(-a -print -name:x)"},
        // Equal precedence groups to the left.
        {{"-name", "a", "-o", "-name", "b", "-o", "-name", "c"},
         "(-a (-o (-o -name:a -name:b) -name:c) -print)"},
        {{"-name", "a", "-name", "b", "-name", "c", "-print"},
         "(-a (-a (-a -name:a -name:b) -name:c) -print)"},
        // -a over -o over ,; ! takes one operand.
        {{"-name", "a", "-o", "-name", "b", "-name", "c"},
         "(-a (-o -name:a (-a -name:b -name:c)) -print)"},
        {{"!", "-name", "a", "-a", "-name", "b"}, "(-a (-a (! _ -name:a) -name:b) -print)"},
        {{"!", "!", "-name", "a"}, "(-a (! _ (! _ -name:a)) -print)"},
        {{"-name", "a", ",", "-name", "b", "-o", "-name", "c"},
         "(-a (, -name:a (-o -name:b -name:c)) -print)"},
        // Parentheses leave no node in the tree; ) ( gets an -a.
        {{"(", "-name", "a", "-o", "-name", "b", ")", "-name", "c"},
         "(-a (-a (-o -name:a -name:b) -name:c) -print)"},
        {{"(", "-name", "a", ")", "(", "-name", "b", ")"}, "(-a (-a -name:a -name:b) -print)"},
        {{"-true", "!", "-name", "x", "-print"}, "(-a (-a -true (! _ -name:x)) -print)"},
        {{"-maxdepth", "2"}, "(-a -maxdepth:2 -print)"},
        {{"-not", "-true", "-or", "-false", "-and", "-print0"},
         "(-or (-not _ -true) (-and -false -print0))"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = c.words;
        // A starting point goes in front of every case, even the empty one. It goes into a copy,
        // so a failure message shows the words as the table has them.
        words.insert(words.begin(), "start");
        EXPECT_EQ(c.tree, shape(build(words))) << ::testing::PrintToString(c.words);
    }
}

// The visit in tree order gives back the words in their order, with the implicit -a
// and -print, whether the path down the tree is short or many times deeper than the
// part of it kept on the stack.
std::vector<std::string> visited;

// Appends to the shared visited vector, which has to be cleared before each walk; the text has the
// same name:argument form as shape().
void record_visit(Predicate *node) {
    visited.push_back(node->arg_text != nullptr ? std::string(node->p_name) + ":" + node->arg_text
                                                : std::string(node->p_name));
}

TEST(ForEachNodeInOrder, EveryNodeOnceInTheOrderOfTheWords) {
    // Since -o groups to the left, the path from the root to the first name has one node more than
    // there are names: the -a, names - 1 of the -o nodes and the name. That is 3 nodes for 2 names
    // and 301 for 300.
    for (const int names : {2, 64, 65, 300}) {
        SCOPED_TRACE(names);
        std::vector<std::string> words = {"start"};
        std::vector<std::string> expected;
        for (int k = 0; k < names; ++k) {
            if (k > 0) {
                words.push_back("-o");
                expected.push_back("-o");
            }
            const std::string name = std::to_string(k) + "a";
            words.insert(words.end(), {"-name", name});
            expected.push_back("-name:" + name);
        }
        // None of the words is an action, so the joining -a and the default -print come last. The
        // parentheses added around the user's words are not expected, since the tree holds none.
        expected.insert(expected.end(), {"-a", "-print"});
        visited.clear();
        for_each_node_in_order(build(words), record_visit);
        EXPECT_EQ(expected, visited);
    }
}

TEST(BuildExpression, ListLabelsAndDefaultPrint) {
    // The starred parentheses keep the user's whole expression together under the added -print.
    // Without them "-name a -o -name b" would join -print to the second name only, as -a binds
    // tighter than -o.
    build({"-name", "x"});
    EXPECT_EQ("(* -name )* -a -print* ", list_names());
    EXPECT_STREQ("x", pred_list->pred_next->arg_text);
    EXPECT_EQ(nullptr, pred_list_last->arg_text);

    // No expression: a -print of the user's own, without the parenthesis.
    build({});
    EXPECT_EQ("-print ", list_names());

    // An action of the user's: no parenthesis and no default -print.
    build({"-true", "-fprint", "/dev/null"});
    EXPECT_EQ("-true -a -fprint ", list_names());
    EXPECT_STREQ("/dev/null", pred_list_last->arg_text);

    // Options leave no-op nodes named as typed.
    build({"-daystart", "-maxdepth", "1"});
    EXPECT_EQ("(* -daystart -a -maxdepth )* -a -print* ", list_names());
    // The head of the list is the added parenthesis, so this is the -daystart node. It has the
    // noop row and a routine that is always true, so joining it with -a leaves the result of the
    // rest unchanged.
    const Predicate *noop = pred_list->pred_next;
    EXPECT_EQ(&pred_true, noop->pred_func);
    EXPECT_STREQ("noop", noop->parser_entry->parser_name);
    EXPECT_FALSE(noop->need_stat);
    EXPECT_FALSE(noop->need_type);
    EXPECT_EQ(nullptr, noop->arg_text);
}

TEST(BuildExpression, OptionsSetTheirFields) {
    // The later -maxdepth replaces the earlier, so 7 is expected and not 0. A minimum of 12 above
    // that maximum is accepted here.
    Predicate *tree = build({"-depth", "-xdev", "-noleaf", "-ignore_readdir_race", "-maxdepth", "0",
                             "-mindepth", "12", "-maxdepth", "7", "-warn"});
    ASSERT_NE(nullptr, tree);
    EXPECT_FALSE(options.dir_before_contents);
    EXPECT_TRUE(options.depth_explicit);
    EXPECT_TRUE(options.same_file_system);
    EXPECT_TRUE(options.leaf_opt_disabled);
    EXPECT_TRUE(options.ignore_readdir_race);
    EXPECT_EQ(7, options.max_depth);
    EXPECT_EQ(12, options.min_depth);
    EXPECT_TRUE(options.warnings);

    // build() resets the options first, so depth_explicit can only come from -d here, and the
    // later -noignore_readdir_race has to undo the word before it.
    build({"-ignore_readdir_race", "-noignore_readdir_race", "-follow", "-d", "-nowarn"});
    EXPECT_FALSE(options.ignore_readdir_race);
    EXPECT_EQ(FOLLOW_ALWAYS, options.follow_mode);
    EXPECT_TRUE(options.depth_explicit);
    EXPECT_FALSE(options.warnings);
}

// Switches the process-wide time zone for one scope and puts the old one back on the way out. One
// object per loop round keeps the cases from seeing each other's zone.
class TimeZone {
  public:
    explicit TimeZone(const char *tz) {
        const char *old = getenv("TZ");
        // An unset TZ and an empty one are different settings, so whether it was set is kept apart
        // from its value. The value is copied because setenv may invalidate the pointer getenv
        // returned.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // Changing the environment alone may not reach localtime_r, which need not read TZ again;
        // tzset makes the restored zone take effect.
        tzset();
    }

  private:
    bool had_;
    std::string old_;
};

// -daystart moves the reference to the local midnight that begins today, once.
TEST(BuildExpression, DaystartOnce) {
    const time_t now = 1700000000; // 2023-11-14 22:13:20 UTC
    const struct {
        // POSIX zone strings count hours west of UTC as positive, so EST5 is behind UTC and JST-9
        // ahead. In JST the clock reads 07:13:20 at this instant, 26000 seconds into the day, and
        // 1700000000 - 26000 = 1699974000.
        const char *tz;
        time_t midnight;
    } cases[] = {
        {"UTC0", 1699920000},  // 2023-11-14 00:00 UTC
        {"EST5", 1699938000},  // 2023-11-14 00:00 at UTC-5
        {"JST-9", 1699974000}, // 2023-11-15 00:00 at UTC+9
    };
    for (const auto &c : cases) {
        TimeZone zone(c.tz);
        fresh_options();
        options.start_time = {now, 123456789};
        // The reference starts one day back with a nonzero fraction, so the test sees both fields
        // change: the seconds move to midnight and the nanoseconds become 0.
        options.day_start = {now - 86400, 123456789};
        // build() would reset the times just set, hence build_words(). The word is given twice to
        // show that the second one does not move the reference again.
        build_words({"start", "-daystart", "-daystart"});
        EXPECT_EQ(c.midnight, options.day_start.tv_sec) << c.tz;
        EXPECT_EQ(0, options.day_start.tv_nsec) << c.tz;
        EXPECT_TRUE(options.daystart_applied);
    }
}

// On the days the clocks change, midnight is not the time of day away from now.
TEST(BuildExpression, DaystartOnDaysTheClocksChange) {
    // The C library commonly treats a zone name it can't find as UTC, which would make the
    // expected midnights below wrong.
    REQUIRE_ZONE("America/New_York");
    REQUIRE_ZONE("America/Santiago");
    // In the first case the clock reads 10:00, but only 9 hours have passed since midnight:
    // 1710079200 - 1710046800 = 32400 seconds. Subtracting 10 hours would land on 23:00 the day
    // before. In November 11 hours have passed at 10:00, and in Santiago 11 at 12:00.
    const struct {
        const char *tz;
        time_t now;
        time_t midnight;
    } cases[] = {
        // 10:00 EDT on 2024-03-10, clocks went forward at 02:00: 00:00 EST.
        {"America/New_York", 1710079200, 1710046800},
        // 10:00 EST on 2024-11-03, clocks went back at 02:00: 00:00 EDT.
        {"America/New_York", 1730646000, 1730606400},
        // The same rules from a POSIX rule, without the zone database.
        {"EST5EDT,M3.2.0,M11.1.0", 1710079200, 1710046800},
        {"EST5EDT,M3.2.0,M11.1.0", 1730646000, 1730606400},
        // 12:00 on 2024-09-08 in Santiago, whose clocks jumped from 00:00 to
        // 01:00: the day began at 01:00 (04:00 universal time).
        {"America/Santiago", 1725807600, 1725768000},
    };
    for (const auto &c : cases) {
        TimeZone zone(c.tz);
        fresh_options();
        options.start_time = {c.now, 5};
        options.day_start = {c.now - 86400, 5};
        build_words({"start", "-daystart", "-daystart"});
        EXPECT_EQ(c.midnight, options.day_start.tv_sec) << c.tz;
        EXPECT_EQ(0, options.day_start.tv_nsec) << c.tz;
        EXPECT_TRUE(options.daystart_applied);
    }
}

TEST(DeriveRates, FromTheOperands) {
    // The rate of -a is the product of its operands' rates, that of -o their sum held to at most
    // 1, so 0.8 + 0.8 gives 1.0, and ! gives 1 minus its operand's. A comma stays at 1.0 even over
    // two -false operands.
    const struct {
        std::vector<std::string> words;
        float rate; // of the user's expression, left of the default -print
    } cases[] = {
        {{"-name", "a*"}, 0.8f},
        {{"!", "-name", "a*"}, 1.0f - 0.8f},
        {{"-name", "a", "-name", "b*"}, 0.1f * 0.8f},
        {{"-name", "a", "-o", "-name", "b*"}, 0.1f + 0.8f},
        {{"-name", "a*", "-o", "-name", "b*"}, 1.0f}, // clamped
        {{"-false", ",", "-false"}, 1.0f},
        {{"!", "(", "-false", "-o", "-false", ")"}, 1.0f},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "start");
        fresh_options();
        Predicate *tree = build_words(words);
        ASSERT_NE(nullptr, tree->pred_left);
        EXPECT_FLOAT_EQ(c.rate, tree->pred_left->est_success_rate)
            << ::testing::PrintToString(c.words);
        EXPECT_FLOAT_EQ(c.rate, tree->est_success_rate); // times the -print's 1.0
    }
    // An absent operand counts as 1.0, which leaves a product unchanged.
    EXPECT_FLOAT_EQ(1.0f, derive_rates(nullptr));
}

// A node outside the predicate list, with every field not set here zero or null. The zeroed cost
// and precedence dump as "Nothing" and "no". Only the name's pointer is kept, so the text must
// outlive the node.
Predicate leaf(const char *name, float rate) {
    Predicate node{};
    node.p_name = name;
    node.p_type = PRIMARY;
    node.est_success_rate = rate;
    return node;
}

TEST(Dumps, TreeFieldsAndNames) {
    Predicate odd = leaf("odd", 0.01f);
    // Neither 17 nor the 9 below is a named value of its enum; the dump has to print "unknown" for
    // them.
    odd.p_type = static_cast<PredicateType>(17);
    odd.p_prec = static_cast<Precedence>(9);
    odd.p_cost = COST_UNKNOWN;
    odd.need_type = true;
    odd.arg_text = "arg";
    Predicate zero = leaf("zero", 0.0f);
    // A cost outside the enum prints as "unknown" in lower case, which keeps it apart from
    // COST_UNKNOWN, printed as "Unknown".
    zero.p_cost = static_cast<CostClass>(42);
    zero.need_stat = true;
    zero.side_effects = true;
    Predicate top = leaf("top", 0.5f);
    top.p_type = BI_OP;
    top.p_prec = OR_PREC;
    top.p_cost = COST_USER_INTERACTION;
    top.pred_right = &odd;
    top.need_stat = top.need_type = true;
    Predicate negation = leaf("neg", 1.0f);
    negation.p_type = UNI_OP;
    // The operand sits on the left here, unlike in a built tree, so that the "no right." line is
    // covered as well as the "no left." of the node above.
    negation.pred_left = &zero;

    // Rates show two significant digits with trailing zeros kept: 0.5 prints as 0.50 and 0.01 as
    // 0.010.
    EXPECT_EQ("pred=[top] type=bi_op prec=or cost=UserInteraction rate=0.50 no side effects "
              "Needs stat,type\n"
              "no left.\n"
              "right:\n"
              "    pred=[odd arg] type=unknown prec=unknown  cost=Unknown rate=0.010 no side "
              "effects Needs type\n"
              "    no children.\n",
              captured([&](FILE *f) { dump_tree(f, &top, 0); }));
    // The last argument is the starting depth, at four spaces a level: depth 2 indents this node
    // by 8 and its child by 12.
    EXPECT_EQ("        pred=[neg] type=uni_op prec=no cost=Nothing rate=1.0 no side effects \n"
              "        left:\n"
              "            pred=[zero] type=primary prec=no cost=unknown rate=0.0 side effects "
              "Needs stat\n"
              "            no children.\n"
              "        no right.\n",
              captured([&](FILE *f) { dump_tree(f, &negation, 2); }));
    // A null root prints nothing at all, whereas a missing child of a printed node gets a line of
    // its own.
    EXPECT_EQ("", captured([&](FILE *f) { dump_tree(f, nullptr, 0); }));
}

TEST(Dumps, PredicateListTrimsTrailingBlanks) {
    Predicate first = leaf("-name \t ", 1.0f);
    Predicate second = leaf("x\ty", 1.0f);
    first.pred_next = &second;
    // Spaces and tabs at the end of a name are dropped, but the tab inside the second stays. The
    // newline is written even for an empty list.
    EXPECT_EQ("[-name] [x\ty] \n", captured([&](FILE *f) { dump_pred_list(f, &first); }));
    EXPECT_EQ("\n", captured([&](FILE *f) { dump_pred_list(f, nullptr); }));
}

TEST(Dumps, CommandLineWithAndWithoutRates) {
    Predicate *tree = build({"start", "-name", "a*", "-o", "(", "!", "-lname", "b", ")"});
    // The tree has no parenthesis nodes, so those printed are the dump's own. The stat and type
    // marks stand before the name they belong to, here -lname. The rates follow the operands: ! is
    // 1 - 0.01 = 0.99, and -o is 0.8 + 0.99, held to 1.
    const std::string plain = " ( -name a* [0.8] -o [1]  ( ! [0.99] [call stat] [need type] "
                              "-lname b [0.01]  )  ) -a [1] -print [1] ";
    EXPECT_EQ(plain, captured([&](FILE *f) { dump_command_line(f, tree); }));

    // An and/or node without a left operand stands for its right operand.
    Predicate print = leaf("-print", 1.0f);
    print.successes = 1;
    print.evaluations = 4;
    // With no left operand this node prints as just "-print [1]", its own name and rate left out.
    // The dump only reads, so the same node can serve as both operands of the comma.
    Predicate lone = leaf("-a", 1.0f);
    lone.p_type = BI_OP;
    lone.pred_func = pred_and;
    lone.pred_right = &print;
    Predicate top = leaf(",", 1.0f);
    top.p_type = BI_OP;
    top.pred_func = pred_comma;
    top.pred_left = &lone;
    top.pred_right = &lone;
    EXPECT_EQ("-print [1] , [1] -print [1] ",
              captured([&](FILE *f) { dump_command_line(f, &top); }));
    options.debug_flags = DEBUG_RATES;
    // Successes over evaluations follow each rate when the flag is on: 1 of 4 gives 0.25. The
    // comma was never evaluated and shows _ in place of a division by zero.
    EXPECT_EQ("-print [1] [1/4=0.25] , [1] [0/0=_] -print [1] [1/4=0.25] ",
              captured([&](FILE *f) { dump_command_line(f, &top); }));
    // The flag is global and not every test resets the options first, so a later dump would
    // otherwise carry the counts too.
    options.debug_flags = 0;
}

} // namespace
