// Counting the system calls of a dirquest run with strace, for tests of what the
// program asks of the system (not of how fast it is).
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// Empty when strace can be used here, else why not (for GTEST_SKIP).
std::string strace_unusable();
// Where strace is (found on PATH).
std::string strace_path();

// Runs dirquest with `args` in `tree` under strace, tracing `calls` (strace's
// -e trace= classes) and, when `path` is not empty, only calls on that path.
// Returns how many calls were made; *r is the run's result.
int count_traced_calls(const TempTree &tree, const std::string &calls,
                       const std::vector<std::string> &args, Result *r,
                       const std::string &path = "");

} // namespace e2e
