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

namespace {

// The words of `shape` after the leading options `leading`.
std::vector<std::string> led_by(std::vector<std::string> leading,
                                const std::vector<std::string> &shape) {
    leading.insert(leading.end(), shape.begin(), shape.end());
    return leading;
}

// `! ( -false -o` `pairs` times, then -print and the closing parentheses: each
// pair of levels holds an operand and the next pair.
std::vector<std::string> negated_alternatives(size_t pairs) {
    std::vector<std::string> args = repeated({"!", "(", "-false", "-o"}, pairs, {"-print"});
    args.insert(args.end(), pairs, ")");
    return args;
}

// `( -true` `depth` times, then -print and the closing parentheses.
std::vector<std::string> operands_in_parentheses(size_t depth) {
    std::vector<std::string> args = repeated({"(", "-true"}, depth, {"-print"});
    args.insert(args.end(), depth, ")");
    return args;
}

RunOptions with_stack(rlim_t bytes, RunOptions opts) {
    opts.limits.push_back({RLIMIT_STACK, bytes});
    return opts;
}

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

// The deepest expressions the bound allows are built, optimised, evaluated and
// dumped on the smallest stacks the program is meant for: none of it recurses.
TEST(LongExpression, DeepestNestingOnSmallStacks) {
    if (sanitized_build())
        GTEST_SKIP() << "a sanitized build's frames need more stack than these limits give";
    TempTree t;
    const struct {
        std::vector<std::string> words;
        std::string out;
    } shapes[] = {
        {repeated({"!"}, 999, {"-true"}), ""},  {repeated({"!"}, 1000, {"-true"}), ".\n"},
        {nested_parentheses(999), ".\n"},       {nested_parentheses(1000), ".\n"},
        {operands_in_parentheses(1000), ".\n"}, {negated_alternatives(500), ".\n"},
    };
    std::vector<Case> cases;
    for (const rlim_t stack : {rlim_t{64} << 10, rlim_t{256} << 10}) {
        for (const char *level : {"-O0", "-O1", "-O2", "-O3"}) {
            const RunOptions opts = with_stack(stack, in(t));
            for (const auto &shape : shapes)
                cases.push_back({led_by({level}, shape.words), shape.out, "", 0, opts});
            cases.push_back(
                {led_by({level}, repeated({"!"}, 1001, {"-true"})), "", kTooDeep, 1, opts});
            cases.push_back({led_by({level}, nested_parentheses(1001)), "", kTooDeep, 1, opts});
        }
    }
    expect_cases(cases);
}

// The dumps are as they are on an ample stack. (A tree 1000 levels deep has a dump
// of gigabytes: the one here nests only parentheses, the rates one negations.)
TEST(LongExpression, DumpsOfDeepExpressionsOnSmallStacks) {
    if (sanitized_build())
        GTEST_SKIP() << "a sanitized build's frames need more stack than these limits give";
    TempTree t;
    const std::vector<std::string> dumped[] = {
        led_by({"-D", "tree,opt", "-O0"}, nested_parentheses(1000)),
        led_by({"-D", "tree,opt", "-O3"}, nested_parentheses(1000)),
        led_by({"-D", "rates", "-O0"}, repeated({"!"}, 1000, {"-true"})),
        led_by({"-D", "rates", "-O3"}, negated_alternatives(500)),
    };
    for (const std::vector<std::string> &args : dumped) {
        const Result ample = dirquest(args, in(t));
        ASSERT_EQ(0, ample.status) << ample.err;
        ASSERT_EQ(".\n", ample.out);
        for (const rlim_t stack : {rlim_t{64} << 10, rlim_t{256} << 10}) {
            SCOPED_TRACE(std::to_string(stack) + "-byte stack: " + words(args));
            EXPECT_RAN(dirquest(args, with_stack(stack, in(t))), ample.out, ample.err, 0);
        }
    }
}
