// Which expressions make the threads that read ahead read every entry's status too:
// those whose first evaluated node needs it, in the tree as the optimiser leaves it.
#include "run/visitor.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "expr/build.h"
#include "kept_argv.h"
#include "util/options.h"

namespace {

// Every tree is kept for the whole test run (the operators the optimiser adds are
// reached only from its root).
std::deque<Predicate *> kept_trees;

Predicate *optimised(const std::vector<std::string> &words, int level) {
    init_options(&options);
    options.warnings = false;
    options.optimisation_level = static_cast<uint16_t>(level);
    int argc;
    char **argv = kept_argv(words, &argc);
    kept_trees.push_back(build_expression(argc, argv, 1));
    return kept_trees.back();
}

TEST(EveryStatusNeeded, FirstEvaluatedNodeDecides) {
    const struct {
        std::vector<std::string> words;
        bool needed;
    } cases[] = {
        // A lone test that needs the status, below the implicit -print.
        {{"-size", "+1k"}, true},
        {{"-perm", "-u+x", "-print"}, true},
        {{"-newer", "/"}, true},
        {{"!", "-size", "-1"}, true},
        {{"(", "-links", "+1", "-o", "-size", "-1", ")"}, true},
        {{"-size", "+1k", ",", "-print"}, true},
        // The first node needs none: only some entries are examined.
        {{"-name", "x", "-o", "-size", "+1k"}, false},
        {{"-print"}, false},
        {{"-type", "f"}, false},
        // The name test is moved before the status test.
        {{"-size", "+1k", "-name", "*.c"}, false},
        {{"-size", "+1k", "-o", "-name", "x"}, false},
    };
    for (int level = 0; level <= 3; level++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "-O" << level << " " << ::testing::PrintToString(c.words));
            EXPECT_EQ(c.needed, every_status_needed(optimised(c.words, level)));
        }
    }
}

} // namespace
