// The numeric tests: -size, -links, -inum, -uid, -gid.
#include "harness.h"

#include <unistd.h>

#include <filesystem>
#include <sys/stat.h>

using namespace e2e;

// Sizes are counted in whole units, a partial unit counting as one.
TEST(SizeTest, AroundEveryUnitBoundary) {
    TempTree t;
    // Each file is named after its length in bytes, so the table below can list sizes and have
    // them double as names. The lengths sit on, just under and just over the 512 and 1024 byte
    // boundaries.
    for (size_t n : {0, 1, 10, 511, 512, 513, 1023, 1024, 1025})
        t.file("s/" + std::to_string(n), std::string(n, 'x'));
    // Sparse: only the length matters.
    for (uintmax_t n : {1048576u, 1048577u, 1073741825u})
        std::filesystem::resize_file(t.file("s/" + std::to_string(n)), n);
    const struct {
        std::string arg;
        // Names without the "s/" prefix, separated by single spaces. For "256w" the units are two
        // bytes: 511 rounds up to 256 units and 512 is exactly 256, so both are listed.
        std::string out;
    } cases[] = {
        {"0", "0"},
        {"-1", "0"},
        {"1", "1 10 511 512"},
        {"2", "513 1023 1024"},
        {"+2", "1025 1048576 1048577 1073741825"},
        {"1b", "1 10 511 512"},
        {"10c", "10"},
        {"512c", "512"},
        {"+512c", "513 1023 1024 1025 1048576 1048577 1073741825"},
        {"-512c", "0 1 10 511"},
        {"256w", "511 512"},
        {"1k", "1 10 511 512 513 1023 1024"},
        {"+1k", "1025 1048576 1048577 1073741825"},
        {"2k", "1025"},
        {"-1k", "0"},
        {"1024k", "1048576"},
        // Rounded up, so only empty files are below one unit.
        {"-1M", "0"},
        {"1M", "1 10 511 512 513 1023 1024 1025 1048576"},
        {"+1M", "1048577 1073741825"},
        {"1G", "1 10 511 512 513 1023 1024 1025 1048576 1048577"},
        {"2G", "1073741825"},
        {"+0G", "1 10 511 512 513 1023 1024 1025 1048576 1048577 1073741825"},
        // The number may carry white space and a second plus sign.
        {"+ 2", "1025 1048576 1048577 1073741825"},
        {"++2", "1025 1048576 1048577 1073741825"},
    };
    for (const auto &c : cases) {
        std::string expected;
        std::string names = c.out;
        // Turns the list into one "s/" line per name. For "1 10" the first pass takes [0,1) and
        // moves start to 2; the second finds no space, takes the rest, and sets start to 5, past
        // the end, which stops the loop.
        for (size_t start = 0; start < names.size();) {
            size_t end = names.find(' ', start);
            if (end == std::string::npos)
                end = names.size();
            expected += "s/" + names.substr(start, end - start) + "\n";
            start = end + 1;
        }
        // The -type f keeps the directory s out of the results, since its own size depends on the
        // file system.
        EXPECT_RAN_SORTED(dirquest({"s", "-type", "f", "-size", c.arg}, in(t)), expected, "", 0)
            << "-size " << c.arg;
    }
}

TEST(SizeTest, DisplayedArgumentLosesItsUnitLetter) {
    TempTree t;
    // One byte rounds up to one unit of 1k, and 1 is less than 3, so f passes the test and is
    // printed.
    t.file("f", "x");
    // The tree dump shows the argument as the test keeps it.
    auto r = dirquest({"-D", "tree", "f", "-size", "-3k"}, in(t));
    EXPECT_EQ("f\n", r.out);
    EXPECT_NE(std::string::npos, r.err.find("[-size -3]")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("-3k")) << r.err;
}

TEST(NumericTests, LinksInodesAndOwners) {
    TempTree t;
    t.file("d/one");
    t.file("d/two");
    // The new name comes first, the existing file second. The names one, two and three end up with
    // 1, 2 and 3 links, and a file with several names is expected once under each.
    t.hardlink("d/two2", "d/two");
    t.file("d/three");
    t.hardlink("d/three2", "d/three");
    t.hardlink("d/three3", "d/three");
    // The file system picks the inode number, so it has to be read at run time; d/two2 shares it.
    const std::string two_inode = std::to_string(status_of(t.path("d/two")).st_ino);
    // The files belong to whoever runs the tests.
    const std::string uid = std::to_string(geteuid()), gid_above = std::to_string(getegid() + 1);
    // Signs compare strictly: with uid 1000, "+1000" excludes the owner's own files, while with
    // gid 1000 the bound "-1001" still includes them.
    const std::string above_uid = std::string("+") + uid, below_gid = std::string("-") + gid_above;
    // The last argument holds the words common to the rows. Without -type f, the directory d would
    // also show up in rows such as -uid.
    expect_outputs(
        {
            {{"-links", "1"}, "d/one\n"},
            {{"-links", "+1"}, "d/three\nd/three2\nd/three3\nd/two\nd/two2\n"},
            {{"-links", "-2"}, "d/one\n"},
            {{"-links", "2"}, "d/two\nd/two2\n"},
            {{"-links", " 3"}, "d/three\nd/three2\nd/three3\n"},
            {{"-links", "++2"}, "d/three\nd/three2\nd/three3\n"},
            {{"-inum", two_inode}, "d/two\nd/two2\n"},
            {{"-inum", "18446744073709551615"}, ""},
            {{"-uid", uid}, "d/one\nd/three\nd/three2\nd/three3\nd/two\nd/two2\n"},
            {{"-uid", above_uid}, ""},
            {{"-gid", below_gid}, "d/one\nd/three\nd/three2\nd/three3\nd/two\nd/two2\n"},
            {{"-gid", gid_above}, ""},
        },
        in(t), Order::Sorted, {"d", "-type", "f"});
    // This must follow the table above, whose rows expect the files to belong to the user running
    // the tests.
    t.give_to_unprivileged();
    EXPECT_RAN_SORTED(dirquest({"d", "-type", "f", "-uid",
                                std::string("+") + std::to_string(unprivileged_uid() - 1), "-gid",
                                std::to_string(unprivileged_gid())},
                               in(t)),
                      "d/one\nd/three\nd/three2\nd/three3\nd/two\nd/two2\n", "", 0);
}

// The parse itself reports each comparison, before the tree dumps; the name is
// still the table's, without the dash.
TEST(NumericTests, TreeDebugShowsTheComparison) {
    TempTree t;
    t.file("f");
    auto r = dirquest({"-D", "tree", "f", "-links", "-3", "-inum", "+5", "-uid", "7"}, in(t));
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
    // One line pair per test, in the order written, covering each of the three comparison kinds.
    const std::string lines = "inserting links\n    type: lt     <  3\n"
                              "inserting inum\n    type: gt     >  5\n"
                              "inserting uid\n    type: eq     =  7\n";
    // Only the start of standard error is compared, because the tree dumps follow it. If the
    // output is shorter, substr returns what there is and the comparison fails normally.
    EXPECT_EQ(lines, r.err.substr(0, lines.size())) << r.err;
}
