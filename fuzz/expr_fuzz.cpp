// The leading options and the expression builder on a command line: the input is
// the words after the program name, separated by NUL bytes. Every command line
// must end in a tree or in a fatal report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex.h>
#include <sanitizer/lsan_interface.h>
#include <string>
#include <unordered_set>
#include <vector>

#include "expr/build.h"
#include "expr/predicate.h"
#include "expr/tree.h"
#include "fatal_return.h"
#include "run/leading.h"
#include "run/options.h"
#include "tests/regex.h"

namespace {

const size_t MAX_WORDS = 64;

// Primaries that create the file their next word names, while the command line
// is read: that word becomes /dev/null, wherever it stands.
bool names_an_output_file(const std::string &word) {
    return word == "-fprint" || word == "-fprint0" || word == "-fprintf" || word == "-fls";
}

// The regular-expression engine of the C library compiles nested repetitions
// ("a+++++", "(a{99}){99}") into automata that grow exponentially: a pattern with
// many of them is the library's cost, not the program's, and is not tried.
bool costly_pattern(const std::string &word) {
    int repetitions = 0;
    for (char c : word)
        if (c == '*' || c == '+' || c == '?' || c == '{')
            repetitions++;
    return repetitions > 4;
}

bool takes_a_pattern(const std::string &word) {
    return word == "-regex" || word == "-iregex";
}

struct CommandLine {
    std::vector<std::string> words;
    std::vector<char *> argv;
};

void parse_command_line(void *context) {
    CommandLine *line = static_cast<CommandLine *>(context);
    const int argc = static_cast<int>(line->argv.size()) - 1;
    const int first = parse_leading_options(argc, line->argv.data());
    build_expression(argc, line->argv.data(), first);
}

// Operator nodes the optimiser puts into the tree are not on the predicate list.
void free_nodes_off_the_list() {
    std::unordered_set<const Predicate *> listed;
    for (const Predicate *node = pred_list; node != nullptr; node = node->pred_next)
        listed.insert(node);
    std::vector<Predicate *> pending{eval_tree};
    while (!pending.empty()) {
        Predicate *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        pending.push_back(node->pred_left);
        pending.push_back(node->pred_right);
        if (listed.count(node) == 0)
            free(node);
    }
}

// The program keeps its expression until it exits; here each one is released
// before the next: destinations closed, compiled patterns and nodes freed.
void release_expression() {
    free_nodes_off_the_list();
    for (Predicate *node = pred_list; node != nullptr;) {
        Predicate *next = node->pred_next;
        finish_output_file(node);
        if (node->pred_func == pred_regex) {
            regfree(&node->args.regex.pattern);
            free(node->args.regex.tail);
        }
        free(node);
        node = next;
    }
    pred_list = pred_list_last = eval_tree = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CommandLine line;
    line.words.emplace_back("dirquest");
    const char *text = reinterpret_cast<const char *>(data);
    for (size_t start = 0; start < size && line.words.size() <= MAX_WORDS;) {
        const char *end = static_cast<const char *>(memchr(text + start, '\0', size - start));
        const size_t length = end != nullptr ? size_t(end - (text + start)) : size - start;
        line.words.emplace_back(text + start, length);
        start += length + 1;
    }
    for (size_t k = 1; k + 1 < line.words.size(); k++) {
        if (names_an_output_file(line.words[k]))
            line.words[k + 1] = "/dev/null";
        if (takes_a_pattern(line.words[k]) && costly_pattern(line.words[k + 1]))
            return 0;
    }
    for (std::string &word : line.words)
        line.argv.push_back(word.data());
    line.argv.push_back(nullptr);

    init_options(&options);
    options.warnings = size % 2 == 0; // both ways, with no byte of its own
    int status;
    {
        // The program keeps what its expression allocates until it exits (command
        // builders, compiled formats...), and a fatal report leaves what was half
        // built: neither is a leak. The other targets look for leaks in the parsers.
        __lsan::ScopedDisabler expression_lives_until_exit;
        returns_normally(parse_command_line, &line, &status);
    }
    release_expression();
    return 0;
}
