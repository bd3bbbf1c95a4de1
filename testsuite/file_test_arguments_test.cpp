// Bad arguments to the file tests: one clear message, status 1, no output.
#include "harness.h"

using namespace e2e;

TEST(FileTestArguments, EveryRefusal) {
    const struct {
        std::vector<std::string> args;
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
        {{"-user", "2147483647"}, "2147483647"},
        {{"-user", "99999999999"}, "99999999999: Numerical result out of range"},
        {{"-group", ""}, "argument to -group is empty, but should be a group name"},
        {{"-group", "nosuchgroup"}, "`nosuchgroup' is not the name of an existing group"},
        {{"-group", "100x"},
         "`100x' is not the name of an existing group and it does not look like a numeric group "
         "ID because it has the unexpected suffix `x'"},
        {{"-group", "2147483648"}, "2147483648: Numerical result out of range"},
        // Identity and file systems.
        {{"-samefile", "nonexistent"}, "`nonexistent': No such file or directory"},
        {{"-samefile"}, "missing argument to `-samefile'"},
        {{"-fstype"}, "missing argument to `-fstype'"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"/nonexistent-start"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_RAN(dirquest(args), "", diag(c.message), 1) << words(args);
    }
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
