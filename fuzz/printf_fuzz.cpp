// The -printf format compiler on any format, and the compiled format written for
// an entry of a fixture directory whose status comes from the input. The input is
// a choice byte (which entry, at which depth, to a terminal or not), the status's
// bytes (NUL bytes among them), a NUL byte, then the format: the format is what
// follows the last NUL byte.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "actions/output.h"
#include "actions/printf.h"
#include "fatal_return.h"
#include "fixture.h"
#include "node/predicate.h"
#include "walk/visit.h"

namespace {

FILE *sink = nullptr;

struct Line {
    Visit visit;
    Predicate node;
    OutputFile destination;
};

void write_line(void *context) {
    Line *line = static_cast<Line *>(context);
    pred_fprintf(&line->visit, &line->node);
}

void nothing_to_release(void *) {}

// A field width or precision of millions writes as many bytes for every input that
// holds it, which is the C library's padding, not the program's: such a format is
// not tried. (One too large for an int fails at once, and is.)
bool costly_padding(const std::string &format) {
    const size_t most = 100000;
    for (size_t k = 0; k < format.size(); k++) {
        unsigned long long value = 0;
        for (; k < format.size() && format[k] >= '0' && format[k] <= '9'; k++)
            value = value > ULLONG_MAX / 100 ? ULLONG_MAX / 100 : value * 10 + (format[k] - '0');
        if (value > most && value <= INT_MAX)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sink = start_line_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LineInput input;
    if (!split_line_input(data, size, &input))
        return 0;
    const std::string &format = input.text;
    if (costly_padding(format))
        return 0;
    const uint8_t choice = input.choice;

    CompiledFormat compiled;
    if (compile_format(format.c_str(), &compiled)) {
        const char *name = fixture_names[choice % 4];
        const bool at_start = choice & 4;
        const std::string path = at_start ? std::string("start") : std::string("start/sub/") + name;
        Line line = {};
        line.destination.segments = compiled.segments;
        line.destination.stream = sink;
        line.destination.display_name = "/dev/null";
        line.destination.to_terminal = choice & 8;
        line.destination.quoting = default_quoting_options;
        line.node.args.outfile = &line.destination;
        const struct stat fuzzed = fuzzed_status(name, &input.status, false);
        line.visit.path = path.c_str();
        line.visit.dir_fd = fixture_directory();
        line.visit.access_name = name;
        line.visit.base_name = at_start ? nullptr : name;
        line.visit.start_length = 5;
        line.visit.depth = at_start ? 0 : 2;
        know_status(&line.visit, &fuzzed, 0);
        int status;
        returns_normally(write_line, nothing_to_release, &line, &status);
    }
    free_compiled_format(&compiled);
    return 0;
}
