// The cost table against the classes of the primaries, and the rules of pred_cost.
#include "expr/costs.h"

#include <gtest/gtest.h>
#include <string>

#include "actions/exec.h"
#include "expr/parser.h"

namespace {

// Each primary's class. An alias's row names no routine (its parse routine makes
// a node of the primary it stands for) and is passed over.
const struct {
    // Passed to find_parser as it stands, so it carries no leading dash; every assertion also
    // prints it, to tell which row failed.
    const char *name;
    CostClass cost;
} kClasses[] = {
    {"a", COST_NOTHING},
    {"and", COST_NOTHING},
    {"o", COST_NOTHING},
    {"or", COST_NOTHING},
    {",", COST_NOTHING},
    {"!", COST_NOTHING},
    {"not", COST_NOTHING},
    {"(", COST_NOTHING},
    {")", COST_NOTHING},
    {"true", COST_NOTHING},
    {"noop", COST_NOTHING},
    {"false", COST_NOTHING},
    {"name", COST_NOTHING},
    {"iname", COST_NOTHING},
    {"path", COST_NOTHING},
    {"wholename", COST_NOTHING},
    {"ipath", COST_NOTHING},
    {"iwholename", COST_NOTHING},
    {"regex", COST_NOTHING},
    {"iregex", COST_NOTHING},
    {"print", COST_NOTHING},
    {"print0", COST_NOTHING},
    {"fprint", COST_NOTHING},
    {"fprint0", COST_NOTHING},
    {"fprintf", COST_NOTHING},
    {"printf", COST_NOTHING},
    {"prune", COST_NOTHING},
    {"quit", COST_NOTHING},
    {"type", COST_TYPE},
    {"xtype", COST_TYPE},
    {"amin", COST_STAT_INFO},
    {"anewer", COST_STAT_INFO},
    {"atime", COST_STAT_INFO},
    {"cmin", COST_STAT_INFO},
    {"cnewer", COST_STAT_INFO},
    {"ctime", COST_STAT_INFO},
    {"empty", COST_STAT_INFO},
    {"fstype", COST_STAT_INFO},
    {"gid", COST_STAT_INFO},
    {"group", COST_STAT_INFO},
    {"inum", COST_STAT_INFO},
    {"links", COST_STAT_INFO},
    {"ls", COST_STAT_INFO},
    {"fls", COST_STAT_INFO},
    {"mmin", COST_STAT_INFO},
    {"mtime", COST_STAT_INFO},
    {"newer", COST_STAT_INFO},
    {"nogroup", COST_STAT_INFO},
    {"nouser", COST_STAT_INFO},
    {"perm", COST_STAT_INFO},
    {"samefile", COST_STAT_INFO},
    {"size", COST_STAT_INFO},
    {"uid", COST_STAT_INFO},
    {"used", COST_STAT_INFO},
    {"user", COST_STAT_INFO},
    {"lname", COST_LINK_NAME},
    {"ilname", COST_LINK_NAME},
    {"executable", COST_ACCESS_INFO},
    {"readable", COST_ACCESS_INFO},
    {"writable", COST_ACCESS_INFO},
    {"delete", COST_SYNC_DISK_HIT},
    {"ok", COST_USER_INTERACTION},
    {"okdir", COST_USER_INTERACTION},
};

// Goes from a primary's name to its parser row, and from the row's routine to its cost, so both
// tables have to agree. The rows for exec and execdir are left out here, because their class also
// depends on the command's form and is tested through pred_cost below.
TEST(CostTable, EveryRoutineHasTheClassOfItsPrimaries) {
    for (const auto &c : kClasses) {
        const ParserTableEntry *row = find_parser(c.name);
        // An ASSERT, not an EXPECT: the row is dereferenced next, so a name missing from the
        // parser table has to end the test here.
        ASSERT_NE(nullptr, row) << c.name;
        if (row->pred_func == nullptr)
            continue;
        // Starts as COST_UNKNOWN, so a lookup that returned true without storing a class would
        // fail the comparison below.
        CostClass cost = COST_UNKNOWN;
        ASSERT_TRUE(costlookup(row->pred_func, &cost)) << c.name;
        // Comparing the names makes a failure print words instead of numbers; it tells two classes
        // apart only because their names differ.
        EXPECT_STREQ(cost_name(c.cost), cost_name(cost)) << c.name;
    }
    // This routine is reached through its own row object, not through a name in kClasses.
    CostClass cost = COST_UNKNOWN;
    ASSERT_TRUE(costlookup(newer_xy_entry.pred_func, &cost));
    EXPECT_EQ(COST_STAT_INFO, cost);
}

TEST(CostTable, NamesOfTheClasses) {
    EXPECT_STREQ("Nothing", cost_name(COST_NOTHING));
    EXPECT_STREQ("SyncDiskHit", cost_name(COST_SYNC_DISK_HIT));
    EXPECT_STREQ("Unknown", cost_name(COST_UNKNOWN));
    // 10 and -1 lie outside the classes and give the lower-case "unknown", which differs from the
    // "Unknown" of the real class COST_UNKNOWN.
    EXPECT_STREQ("unknown", cost_name(static_cast<CostClass>(10)));
    EXPECT_STREQ("unknown", cost_name(static_cast<CostClass>(-1)));
}

// A node with just a routine and a name: all else is zeroed, so it needs neither status nor type
// until a test says so. The primary has to be in the parser table, as the row is dereferenced
// unchecked, and the name is borrowed, not copied.
Predicate node_of(const char *primary) {
    Predicate node{};
    node.pred_func = find_parser(primary)->pred_func;
    node.p_name = primary;
    return node;
}

// The need of the status or the type raises the class; a class set by the parse
// routine (a format's) raises it too; a command's class is its own.
TEST(PredCost, DataCostAndTheParseRoutinesClass) {
    Predicate name = node_of("name");
    EXPECT_EQ(COST_NOTHING, pred_cost(&name));
    name.need_type = true;
    EXPECT_EQ(COST_TYPE, pred_cost(&name));
    // need_type is still set from the step before, so this also shows that the status outweighs
    // the type when both are needed.
    name.need_stat = true;
    EXPECT_EQ(COST_STAT_INFO, pred_cost(&name));

    Predicate lname = node_of("lname");
    lname.need_stat = true;
    EXPECT_EQ(COST_LINK_NAME, pred_cost(&lname)) << "the larger of the two";

    Predicate print = node_of("print");
    print.p_cost = COST_LINK_NAME;
    EXPECT_EQ(COST_LINK_NAME, pred_cost(&print));
    print.need_stat = true;
    // Three classes compete here: the routine's COST_NOTHING, the parse routine's COST_TYPE and
    // the COST_STAT_INFO of the needed status. The highest wins.
    print.p_cost = COST_TYPE;
    EXPECT_EQ(COST_STAT_INFO, pred_cost(&print));
}

TEST(PredCost, CommandsByTheirFormWhateverTheyNeed) {
    for (const char *primary : {"exec", "execdir"}) {
        Predicate command = node_of(primary);
        // Zeroed, so batched starts false, the "{} ;" form. It lives as long as the loop body,
        // which covers both pred_cost calls that read it through args.exec.
        ExecCommand command_args{};
        command.args.exec = &command_args;
        // Stays set for both forms, so neither expected class may be altered by the need of the
        // status.
        command.need_stat = true;
        EXPECT_EQ(COST_IMMEDIATE_EXEC, pred_cost(&command)) << primary;
        command.args.exec->batched = true;
        EXPECT_EQ(COST_EVENTUAL_EXEC, pred_cost(&command)) << primary;
    }
    // No ExecCommand is attached to this node, so its class has to come from the routine alone.
    Predicate ok = node_of("ok");
    EXPECT_EQ(COST_USER_INTERACTION, pred_cost(&ok));
}

TEST(PredCost, RoutineWithoutAnEntryWarnsAndIsUnknown) {
    Predicate stranger{};
    // A lambda without captures converts to a plain function pointer, and this one belongs to no
    // family's traits, so the table cannot hold it.
    stranger.pred_func = [](Visit *, Predicate *) { return true; };
    stranger.p_name = "-stranger";
    stranger.need_stat = true;
    ::testing::internal::CaptureStderr();
    // The call has to stand between the capture's start and its end, since the warning goes to
    // standard error.
    EXPECT_EQ(COST_UNKNOWN, pred_cost(&stranger));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searched for instead of compared whole, because the text before the colon is not fixed by
    // this test.
    EXPECT_NE(std::string::npos, err.find(": warning: no cost entry for predicate -stranger\n"))
        << err;
}

} // namespace
