/*
 * Runs a program under strace and reduces the log to a count of calls. Counting doesn't check that
 * strace works, so callers ask strace_unusable() first.
 */
#include "trace.h"
#include "requirements.h"

#include <fstream>
#include <unistd.h>

namespace e2e {

namespace {} // namespace

std::string strace_path() {
    return tool_path("strace");
}

std::string strace_unusable() {
    if (std::string missing = missing_tool("strace", "strace"); !missing.empty())
        return missing;
    // An installed strace may still be denied ptrace, so a trivial program is traced first.
    const Result probe = run(strace_path(), {"-qq", "-o", "/dev/null", "/bin/true"});
    if (probe.status != 0)
        return "strace cannot trace here (ptrace not permitted?): " + probe.err;
    return "";
}

int count_traced_calls(const TempTree &tree, const std::string &calls,
                       const std::vector<std::string> &args, Result *r, const std::string &path) {
    const std::string log = tree.path("strace.log");
    std::vector<std::string> strace_args = {"-f", "-qq", "-o", log, "-e", "trace=" + calls};
    if (!path.empty()) {
        strace_args.push_back("-P");
        strace_args.push_back(path);
    }
    // Strace's own options must all come before the program; everything after it is the program's
    // arguments.
    strace_args.push_back(DQ);
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    // The leak checker of sanitized builds cannot run under ptrace.
    RunOptions opts = with_env({"ASAN_OPTIONS=detect_leaks=0"});
    opts.cwd = tree.root();
    *r = run(strace_path(), strace_args, opts);
    // If no log was written, the count is 0, so check r->status too.
    std::ifstream lines(log);
    std::string line;
    int count = 0;
    // Exit and signal lines are no calls, yet "+++ killed by SIGSEGV (core dumped) +++" has a
    // parenthesis.
    while (std::getline(lines, line))
        if (line.find('(') != std::string::npos && line.find("+++") == std::string::npos &&
            line.find("---") == std::string::npos)
            count++;
    return count;
}

} // namespace e2e
