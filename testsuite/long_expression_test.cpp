// Expressions as long or as deeply nested as a command line allows: each one runs
// or is refused with a message, never ended by a signal.
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// How many copies of `unit` fill most of the system's argument space.
size_t filling(const std::vector<std::string> &unit) {
    size_t bytes = 0;
    for (const std::string &word : unit)
        bytes += word.size() + 1 + sizeof(char *);
    return static_cast<size_t>(sysconf(_SC_ARG_MAX)) * 3 / 4 / bytes;
}

// `-maxdepth 0`, then `count` copies of the words `unit`, then `last`.
std::vector<std::string> repeated(const std::vector<std::string> &unit, size_t count,
                                  const std::vector<std::string> &last = {}) {
    std::vector<std::string> args = {"-maxdepth", "0"};
    for (size_t k = 0; k < count; ++k)
        args.insert(args.end(), unit.begin(), unit.end());
    args.insert(args.end(), last.begin(), last.end());
    return args;
}

std::vector<std::string> nested_parentheses(size_t depth) {
    std::vector<std::string> args = {"-maxdepth", "0"};
    args.insert(args.end(), depth, "(");
    args.push_back("-true");
    args.insert(args.end(), depth, ")");
    return args;
}

const std::string kTooDeep =
    diag("the expression is nested too deeply: more than 1000 levels of '(' and '!'");

} // namespace

// Chains of one operator, each near the size of the argument space.
TEST(LongExpression, ChainsOfOneOperatorRun) {
    TempTree t;
    expect_cases(
        {
            {repeated({"-true"}, filling({"-true"})), ".\n", "", 0},
            {repeated({"-false", "-o"}, filling({"-false", "-o"}), {"-true"}), ".\n", "", 0},
            {repeated({"-true", ","}, filling({"-true", ","}), {"-false"}), "", "", 0},
            {repeated({"-true", "-a"}, filling({"-true", "-a"}), {"-print"}), ".\n", "", 0},
        },
        in(t));
}

// The counters of a long chain are reported like those of a short one.
TEST(LongExpression, RatesOfALongChain) {
    TempTree t;
    std::vector<std::string> args = repeated({"-true"}, 50000);
    args.insert(args.begin(), {"-D", "rates"});
    const Result r = dirquest(args, in(t));
    EXPECT_EQ(".\n", r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.err.find("Predicate success rates after completion:\n"));
    // -maxdepth, each -true, the -a node after each of them and -print were
    // evaluated once and held.
    size_t held = 0;
    for (size_t at = 0; (at = r.err.find("[1/1=1]", at)) != std::string::npos; ++at)
        ++held;
    EXPECT_EQ(2u * 50000 + 3, held);
}

TEST(LongExpression, NestingIsBounded) {
    TempTree t;
    expect_cases(
        {
            {repeated({"!"}, 1000, {"-true"}), ".\n", "", 0},
            {repeated({"!"}, 1001, {"-true"}), "", kTooDeep, 1},
            {repeated({"!"}, 150000, {"-true"}), "", kTooDeep, 1},
            {nested_parentheses(1000), ".\n", "", 0},
            {nested_parentheses(1001), "", kTooDeep, 1},
            {nested_parentheses(75000), "", kTooDeep, 1},
            // Parentheses and negations count together.
            {repeated({"(", "!"}, 501, {"-false"}), "", kTooDeep, 1},
        },
        in(t));
}
