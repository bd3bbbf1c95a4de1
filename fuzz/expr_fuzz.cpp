// The leading options and the expression builder on a command line: the input is
// the words after the program name, separated by NUL bytes. Every command line
// must end in a tree or in a fatal report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex.h>
#include <string>
#include <unordered_set>
#include <vector>

#include "actions/exec.h"
#include "actions/ls.h"
#include "actions/output.h"
#include "actions/print.h"
#include "actions/printf.h"
#include "expr/build.h"
#include "fatal_return.h"
#include "filetests/numeric.h"
#include "filetests/owners.h"
#include "filetests/regex.h"
#include "filetests/times.h"
#include "filetests/types.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "run/leading.h"
#include "util/options.h"

namespace {

const size_t MAX_WORDS = 64;

// Primaries that create the file their next word names, once the command line is
// accepted: that word becomes /dev/null, wherever it stands.
bool names_an_output_file(const std::string &word) {
    return word == "-fprint" || word == "-fprint0" || word == "-fprintf" || word == "-fls";
}

// The regular-expression engine of the C library compiles nested repetitions
// ("a+++++", "(a{99}){99}") into automata that grow exponentially, and a run of
// anchors (".*^^^^" in the extended dialects) into one whose size grows with the
// square of the run and more (600 of them take 300 MB, 1000 take 1.5 GB): a pattern
// with many of either is the library's cost, not the program's, and is not tried.
bool costly_pattern(const std::string &word) {
    int repetitions = 0, anchors = 0;
    for (char c : word) {
        if (c == '*' || c == '+' || c == '?' || c == '{')
            repetitions++;
        if (c == '^' || c == '$')
            anchors++;
    }
    return repetitions > 4 || anchors > 64;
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
    // A command line that is not refused gives a tree (at least the default action).
    if (build_expression(argc, line->argv.data(), first) == nullptr)
        __builtin_trap();
    // As the program does once the command line is accepted.
    open_named_destinations(pred_list);
}

// Whether the node's argument member is a record of its own (freed with the node).
bool holds_a_record(const Predicate *node) {
    const FamilyTraits *family =
        node->parser_entry != nullptr ? node->parser_entry->family : nullptr;
    for (const FamilyTraits *holding : {&time_traits, &numeric_traits, &print_traits,
                                        &printf_traits, &ls_traits, &exec_traits, &regex_traits})
        if (family == holding)
            return true;
    return node->pred_func == pred_perm || node->pred_func == pred_samefile;
}

// The nodes of the tree under `node`, some of which (made by the optimiser) are
// not on the list.
void collect_tree(Predicate *node, std::unordered_set<Predicate *> *nodes) {
    for (; node != nullptr; node = node->pred_right) {
        nodes->insert(node);
        collect_tree(node->pred_left, nodes);
    }
}

// The program keeps its expression until it exits; here each one is released
// before the next: destinations closed, compiled patterns and formats, command
// buffers and the nodes freed.
void release_expression(void *) {
    std::unordered_set<Predicate *> nodes;
    for (Predicate *node = pred_list; node != nullptr; node = node->pred_next)
        nodes.insert(node);
    collect_tree(eval_tree, &nodes);
    // What the nodes hold that is not freed below (the records of families not
    // named here) lives, in the program, as long as they do.
    const std::vector<void *> roots(nodes.begin(), nodes.end());
    keep_reachable_from(roots.data(), roots.size());
    for (Predicate *node : nodes) {
        finish_output_file(node);
        if (node->pred_func == pred_regex) {
            regfree(&node->args.regex->pattern);
            free(node->args.regex->tail);
        }
        if (node->pred_func == pred_exec || node->pred_func == pred_execdir ||
            node->pred_func == pred_ok || node->pred_func == pred_okdir) {
            free(node->args.exec->build_state.vector);
            free(node->args.exec->build_state.text);
            free(node->args.exec->words);
        }
        if (node->pred_func == pred_fprintf) {
            CompiledFormat format = {};
            format.segments = node->args.outfile->segments;
            free_compiled_format(&format);
        }
        if (holds_a_record(node))
            free(node->args.outfile); // the one pointer, whichever family's record
        free(node);
    }
    pred_list = pred_list_last = eval_tree = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // The leak checks are made by returns_normally: the fuzzer's own are turned off
    // (first, so that the command line can still turn them on).
    static std::vector<char *> args;
    static char no_leak_checks[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, no_leak_checks);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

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
    returns_normally(parse_command_line, release_expression, &line, &status);
    return 0;
}
