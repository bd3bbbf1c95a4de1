// Bad arguments to the file tests: one clear message, status 1, no output.
#include "harness.h"

using namespace e2e;

// Runs the dirquest program once per table row and compares what it reports, first for arguments
// it must refuse, then for the figures it gives to accepted ones. The first test expects empty
// output, one message and status 1 from each refusal, then repeats two mode forms under
// POSIXLY_CORRECT. The second asks for the tree dump, finds the row's predicate in the error
// output and looks for the expected text on that line. Rows share no state, so a new case needs
// only a new row.
TEST(FileTestArguments, EveryRefusal) {
    const struct {
        // What follows the start point. A row with the option alone tests a missing argument,
        // which is told apart from an empty one: `-size` gives "missing argument", `-size ""`
        // gives "invalid null argument".
        std::vector<std::string> args;
        // Compared as spelled here, so keep each option's own wording: `-size` rows have both
        // "invalid" and "Invalid", and `-xtype` rows name `-type`.
        std::string message;
    } cases[] = {
        // Numbers.
        {{"-inum"}, "missing argument to `-inum'"},
        {{"-inum", ""}, "invalid argument `' to `-inum'"},
        {{"-inum", "abc"}, "invalid argument `abc' to `-inum'"},
        {{"-inum", "18446744073709551616"}, "invalid argument `18446744073709551616' to `-inum'"},
        {{"-links", "--5"}, "invalid argument `--5' to `-links'"},
        {{"-links", "+-5"}, "invalid argument `+-5' to `-links'"},
        {{"-links", "5x"}, "invalid argument `5x' to `-links'"},
        {{"-uid", " "}, "invalid argument ` ' to `-uid'"},
        {{"-gid", "1 "}, "invalid argument `1 ' to `-gid'"},
        {{"-size"}, "missing argument to `-size'"},
        {{"-size", ""}, "invalid null argument to -size"},
        {{"-size", "5x"}, "invalid -size type `x'"},
        {{"-size", "+-5"}, "Invalid argument `+-5' to -size"},
        {{"-size", "k"}, "Invalid argument `k' to -size"},
        {{"-size", "1.5M"}, "Invalid argument `1.5M' to -size"},
        {{"-size", "18446744073709551616c"}, "Invalid argument `18446744073709551616c' to -size"},
        // Types.
        {{"-type"}, "missing argument to `-type'"},
        {{"-type", ""}, "Arguments to -type should contain only one letter"},
        {{"-type", "dd"}, "Arguments to -type should contain only one letter"},
        {{"-xtype", "fd"}, "Arguments to -type should contain only one letter"},
        {{"-type", "D"}, "Unknown argument to -type: D"},
        {{"-xtype", "x"}, "Unknown argument to -type: x"},
        // Modes.
        {{"-perm"}, "missing argument to `-perm'"},
        {{"-perm", ""}, "invalid mode `'"},
        {{"-perm", "10000"}, "invalid mode `10000'"},
        {{"-perm", "8"}, "invalid mode `8'"},
        {{"-perm", "-08"}, "invalid mode `-08'"},
        {{"-perm", "u+z"}, "invalid mode `u+z'"},
        {{"-perm", "/"}, "invalid mode `/'"},
        {{"-perm", "-"}, "invalid mode `-'"},
        {{"-perm", "u"}, "invalid mode `u'"},
        {{"-perm", "u+x,"}, "invalid mode `u+x,'"},
        {{"-perm", ",u+x"}, "invalid mode `,u+x'"},
        {{"-perm", "u=go"}, "invalid mode `u=go'"},
        {{"-perm", "ug"}, "invalid mode `ug'"},
        // Owners.
        {{"-user"}, "missing argument to `-user'"},
        {{"-user", ""}, "The argument to -user should not be empty"},
        {{"-user", "1000x"}, "`1000x' is not the name of a known user"},
        {{"-user", "no such user"}, "`no such user' is not the name of a known user"},
        // A number past the largest uid_t (gid_t).
        {{"-user", "4294967296"}, "4294967296: Numerical result out of range"},
        {{"-user", "99999999999"}, "99999999999: Numerical result out of range"},
        {{"-group", ""}, "argument to -group is empty, but should be a group name"},
        {{"-group", "nosuchgroup"}, "`nosuchgroup' is not the name of an existing group"},
        {{"-group", "100x"},
         "`100x' is not the name of an existing group and it does not look like a numeric group "
         "ID because it has the unexpected suffix `x'"},
        {{"-group", "4294967296"}, "4294967296: Numerical result out of range"},
        // Identity and file systems.
        {{"-samefile", "nonexistent"}, "`nonexistent': No such file or directory"},
        {{"-samefile"}, "missing argument to `-samefile'"},
        {{"-fstype"}, "missing argument to `-fstype'"},
    };
    for (const auto &c : cases) {
        // The refusal has to come before the walk. With this start absent, a walk that began would
        // bring a message of its own and break the exact match on the error text.
        std::vector<std::string> args = {"/nonexistent-start"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_RAN(dirquest(args), "", diag(c.message), 1) << words(args);
    }
    // Both forms are accepted without the variable, as the rows of the next test show. Declaring
    // `mode` as std::string converts each literal, which the concatenation below needs.
    for (const std::string mode : {"/022", "+022"}) {
        const std::string message = "Mode `" + mode + "' is not valid when POSIXLY_CORRECT is on.";
        EXPECT_RAN(dirquest({".", "-perm", mode}, with_env({"POSIXLY_CORRECT=1"})), "",
                   diag(message), 1)
            << mode;
    }
    // A plus sign that makes a valid symbolic mode is no form of its own.
    EXPECT_RAN(dirquest({"/", "-maxdepth", "0", "-perm", "+w", "-o", "-true"},
                        with_env({"POSIXLY_CORRECT=1"})),
               "/\n", "", 0);
}

// What each file test starts with, as the tree dump shows it: its success rate
// (from its argument where that matters) and what it needs of the file.
TEST(FileTestArguments, RatesAndNeeds) {
    // Asked of the program itself, so that the last row holds whatever file system the root is on.
    // The format has no newline, so the output can serve as an argument unchanged.
    const std::string root_type = dirquest({"/", "-maxdepth", "0", "-printf", "%F"}).out;
    const struct {
        std::vector<std::string> test;
        // Matched as a substring of the dump line. A trailing "\n" pins the end of the line:
        // `-samefile` must need "stat" and nothing more, and `-readable` must list no needs.
        std::string shown;
        // Left empty, it makes the loop below use `test[1]`.
        std::string dumped_argument = {}; // when the dump shows the argument otherwise
    } cases[] = {
        {{"-type", "d"}, "rate=0.40 no side effects Needs type"},
        {{"-type", "f"}, "rate=0.95 no side effects Needs type"},
        {{"-xtype", "l"}, "rate=0.10 no side effects Needs stat"},
        {{"-perm", "644"}, "rate=0.010 no side effects Needs stat,type"},
        {{"-perm", "-644"}, "rate=0.20 no side effects Needs stat,type"},
        {{"-perm", "/022"}, "rate=0.30 no side effects Needs stat,type"},
        {{"-perm", "+022"}, "rate=0.30 no side effects Needs stat,type"},
        {{"-perm", "+w"}, "rate=0.10 no side effects Needs stat,type"},
        // The unit letter is cut off the argument.
        {{"-size", "+1k"}, "rate=0.90 no side effects Needs stat", "+1"},
        {{"-size", "+21k"}, "rate=0.10 no side effects Needs stat", "+21"},
        {{"-size", "-21k"}, "rate=0.90 no side effects Needs stat", "-21"},
        {{"-size", "-20k"}, "rate=0.10 no side effects Needs stat", "-20"},
        {{"-size", "1"}, "rate=0.010 no side effects Needs stat"},
        {{"-links", "1"}, "rate=0.99 no side effects Needs stat,type"},
        {{"-links", "+2"}, "rate=0.010 no side effects Needs stat,type"},
        {{"-links", "3"}, "rate=0.0010 no side effects Needs stat,type"},
        {{"-inum", "5"}, "rate=1.0e-06 no side effects Needs stat,type"},
        {{"-uid", "99"}, "rate=0.99 no side effects Needs stat,type"},
        {{"-gid", "-100"}, "rate=0.20 no side effects Needs stat,type"},
        {{"-user", "100"}, "rate=0.20 no side effects Needs stat,type"},
        {{"-group", "0"}, "rate=0.99 no side effects Needs stat,type"},
        {{"-nouser"}, "rate=0.0010 no side effects Needs stat,type"},
        {{"-nogroup"}, "rate=0.00010 no side effects Needs stat,type"},
        {{"-readable"}, "rate=0.90 no side effects \n"},
        {{"-writable"}, "rate=0.90 no side effects \n"},
        {{"-executable"}, "rate=0.20 no side effects \n"},
        {{"-samefile", "/"}, "rate=0.010 no side effects Needs stat\n"},
        {{"-empty"}, "rate=0.010 no side effects Needs stat,type"},
        {{"-fstype", "proc"}, "rate=0.30 no side effects Needs stat,type"},
        // More likely when it names the type of the root's file system.
        {{"-fstype", root_type}, "rate=0.70 no side effects Needs stat,type"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-D", "tree", "/", "-maxdepth", "0"};
        args.insert(args.end(), c.test.begin(), c.test.end());
        // Joined to the test by the implied "and", so it runs only if the test holds for "/". The
        // dump is expected either way: `-type f` is false there and still has its row.
        args.push_back("-quit");
        const Result r = dirquest(args);
        EXPECT_EQ(0, r.status) << words(args) << r.err;
        // The bracket stays open until the search below closes it.
        std::string pred = "pred=[" + c.test[0];
        // For `-size +1k` this gives "pred=[-size +1", while `-nouser`, with no argument, stays
        // "pred=[-nouser".
        if (c.test.size() > 1)
            pred += " " + (c.dumped_argument.empty() ? c.test[1] : c.dumped_argument);
        // The closing bracket keeps an argument of "1" from matching a longer one such as "100".
        // The text stops at "cost=" because the cost itself is not checked.
        const size_t at = r.err.find(pred + "] type=primary prec=no cost=");
        // Must be an ASSERT: substr below throws when given npos as its start. A failure here ends
        // the whole test, not just the row.
        ASSERT_NE(std::string::npos, at) << words(args) << "\n" << r.err;
        // The +1 keeps the newline that some rows look for: with `at` 100 and the newline at 180,
        // 81 characters are taken. Without a newline, npos + 1 wraps to 0 and the length to a huge
        // value, which substr cuts to the rest of the text.
        const std::string line = r.err.substr(at, r.err.find('\n', at) + 1 - at);
        EXPECT_NE(std::string::npos, line.find(c.shown)) << words(args) << "\n" << line;
    }
}
