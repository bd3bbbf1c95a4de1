/*
 * Prints, for each input line, the character pairs left after removing the prefix it shares with
 * the line before. ridure_main answers an option or hands standard input to write_front_pairs,
 * which reads through read_line and prints through write_pairs. Two line buffers trade places
 * after each line, so the previous line stays available without being copied.
 */
#include "ridure/ridure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <utility>

#include "build_info.h"
#include "text/about.h"
#include "text/closeout.h"
#include "text/progname.h"
#include "text/xalloc.h"

namespace {

constexpr size_t initial_line_size = 1026;

struct LineBuffer {
    char *text;
    size_t size;
};

LineBuffer new_line_buffer() {
    LineBuffer line = {static_cast<char *>(xmalloc(initial_line_size)), initial_line_size};
    line.text[0] = '\0';
    return line;
}

// One line of `in` into `line` without its newline; false at the end of input.
// Running out of memory or a read error ends the program.
bool read_line(FILE *in, LineBuffer *line) {
    // Cleared so that an ENOMEM seen after getline fails comes from getline and not from an
    // earlier call.
    errno = 0;
    // getline may move and enlarge the buffer, so text and size are updated together and no older
    // pointer into the line may be kept.
    ssize_t length = getline(&line->text, &line->size, in);
    if (length <= 0) {
        if (ferror(in))
            error(1, errno, "%s", "read error");
        if (errno == ENOMEM)
            xalloc_die();
        return false;
    }
    // A last line without a newline keeps all its characters.
    if (line->text[length - 1] == '\n')
        line->text[length - 1] = '\0';
    return true;
}

size_t common_prefix_length(const char *a, const char *b) {
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i])
        i++;
    return i;
}

void write_pairs(const char *text, FILE *out) {
    // The size is a multiple of three, so whole pairs with their newlines fill it exactly and the
    // equality test below cannot be stepped over.
    char lines[3 * 128];
    size_t used = 0;
    // A last character without a partner is dropped: "abc" gives only "ab".
    for (; text[0] != '\0' && text[1] != '\0'; text += 2) {
        if (used == sizeof lines) {
            fwrite_unlocked(lines, 1, used, out);
            used = 0;
        }
        lines[used++] = text[0];
        lines[used++] = text[1];
        lines[used++] = '\n';
    }
    if (used > 0)
        fwrite_unlocked(lines, 1, used, out);
}

} // namespace

void write_front_pairs(FILE *in, FILE *out) {
    LineBuffer current = new_line_buffer();
    // It starts as an empty string, so the first line shares nothing and is paired from its
    // beginning.
    LineBuffer previous = new_line_buffer();
    while (read_line(in, &current)) {
        // After "src/ab", the line "src/cdef" shares four characters and gives "cd" and "ef".
        write_pairs(current.text + common_prefix_length(current.text, previous.text), out);
        // The line just read becomes the previous one, and the older buffer is reused for the next
        // read.
        std::swap(current, previous);
    }
    free(current.text);
    free(previous.text);
}

// --help and --version, as the first argument only, like dirquest's: standard
// output, status 0, standard input never read.
static bool answer_option(const char *word) {
    if (strcmp(word, "--help") == 0) {
        printf("Usage: %s [--help | --version]\n"
               "\n"
               "Reads path names on standard input, one per line, and writes the character\n"
               "pairs of each that follow the part it shares with the name before it, one\n"
               "pair per line.  Other arguments are ignored.\n"
               "\n"
               "%s\n",
               program_invocation_name, bug_report_paragraph);
        return true;
    }
    if (strcmp(word, "--version") == 0) {
        printf("ridure (Nybo pathkit) %s\n", DQ_VERSION);
        write_release_notice(stdout);
        printf("Built using Nybo corelib version %s\n", DQ_BUILD_ID);
        return true;
    }
    return false;
}

int ridure_main(int argc, char **argv) {
    set_program_name(argv[0]);
    // Registered before any output, so it also runs when error() ends the program from read_line.
    atexit(close_standard_output);
    if (argc > 1 && answer_option(argv[1]))
        return 0;
    use_large_buffer(stdin);
    use_large_buffer(stdout);
    write_front_pairs(stdin, stdout);
    return 0;
}
