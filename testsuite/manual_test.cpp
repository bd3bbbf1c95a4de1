// The manual page's examples, taken from the page itself and run as a user would
// type them, in a tree made for them: what each writes and leaves behind is
// checked, and an example added to the page or dropped from it fails the test
// until both agree.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "requirements.h"

using namespace e2e;

namespace {

// A line of the page as it reads once formatted: the escapes the examples use.
std::string unescape(const std::string &roff) {
    std::string text;
    for (size_t k = 0; k < roff.size(); ++k) {
        if (roff[k] == '\\' && k + 1 < roff.size() && roff[k + 1] == '-') {
            text += '-';
            ++k;
        } else if (roff[k] == '\\' && k + 1 < roff.size() && roff[k + 1] == 'e') {
            text += '\\';
            ++k;
        } else {
            text += roff[k];
        }
    }
    return text;
}

// The command lines of the EXAMPLES section: the lines between .EX and .EE that
// begin with the prompt "$ ", without it.
std::vector<std::string> manual_examples(const std::string &page) {
    std::ifstream file(page);
    std::vector<std::string> examples;
    bool in_examples = false, in_example = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(".SH ", 0) == 0)
            in_examples = line == ".SH EXAMPLES";
        else if (in_examples && line == ".EX")
            in_example = true;
        else if (line == ".EE")
            in_example = false;
        else if (in_example && line.rfind("$ ", 0) == 0)
            examples.push_back(unescape(line.substr(2)));
    }
    return examples;
}

} // namespace

TEST(Manual, EveryExampleDoesWhatThePageSays) {
    REQUIRE_TOOL("tar", "tar");
    REQUIRE_TOOL("grep", "grep");
    TempTree t;
    t.file("src/main.c", "int main(void) { return 0; }\n");
    t.file("src/util.c", "int twice(int x) { return 2 * x; }\n");
    t.file("src/odd name\n.c", "/* main */\n");
    t.file("src/notes.txt", "main\n");
    t.file("build/gen.c", "int main(void) { return 1; }\n");
    t.file("tmp/a.tmp");
    t.file("tmp/keep.txt");
    t.file("tmp/sub/b.tmp");
    t.dir("bin");
    t.symlink("bin/dirquest", DQ);
    const RunOptions shell =
        with_env({"PATH=" + t.path("bin") + ":/usr/local/bin:/usr/bin:/bin"}, in(t));

    const struct {
        std::string command;
        std::string out; // compared sorted
        std::function<void()> check_after = [] {};
    } expected[] = {
        {"dirquest . -path ./build -prune -o -name '*.c' -print",
         "./src/main.c\n./src/odd name\n.c\n./src/util.c\n"},
        {"dirquest src -name '*.c' -print0 | tar -cf sources.tar --null -T -", "",
         [&] {
             const Result listed = run("/bin/sh", {"-c", "tar -tf sources.tar"}, shell);
             // tar lists the newline of the odd name escaped.
             EXPECT_RAN_SORTED(listed, "src/main.c\nsrc/odd name\\n.c\nsrc/util.c\n", "", 0);
         }},
        {"dirquest src -name '*.c' -exec grep -l main {} +", "src/main.c\nsrc/odd name\n.c\n"},
        {"dirquest tmp -name '*.tmp' -print", "tmp/a.tmp\ntmp/sub/b.tmp\n",
         [&] { EXPECT_TRUE(exists(t.path("tmp/a.tmp"))) << "the dry run deleted"; }},
        {"dirquest tmp -name '*.tmp' -delete", "",
         [&] {
             EXPECT_FALSE(exists(t.path("tmp/a.tmp")));
             EXPECT_FALSE(exists(t.path("tmp/sub/b.tmp")));
             EXPECT_TRUE(exists(t.path("tmp/keep.txt")));
             EXPECT_TRUE(exists(t.path("tmp/sub")));
         }},
    };

    const std::vector<std::string> examples = manual_examples(SOURCE_DIR "/docs/dirquest.1");
    ASSERT_FALSE(examples.empty()) << "no examples found in the manual page";
    std::vector<std::string> checked;
    for (const std::string &example : examples) {
        SCOPED_TRACE(example);
        const auto row = std::find_if(std::begin(expected), std::end(expected),
                                      [&](const auto &e) { return e.command == example; });
        if (row == std::end(expected)) {
            ADD_FAILURE() << "an example of the manual that no row here checks";
            continue;
        }
        EXPECT_RAN_SORTED(run("/bin/sh", {"-c", example}, shell), row->out, "", 0);
        row->check_after();
        checked.push_back(example);
    }
    for (const auto &e : expected)
        EXPECT_NE(checked.end(), std::find(checked.begin(), checked.end(), e.command))
            << "no longer in the manual: " << e.command;
}
