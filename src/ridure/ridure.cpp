/*
 * Prints, two characters to a line, what remains of each input line after the prefix it shares
 * with the line before it. Two getline buffers hold the current and the previous line and trade
 * places after each one, so no text is copied between them. The pairs of a line are gathered in a
 * small stack array before they go to the stream.
 */
#include "ridure/ridure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <utility>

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
    errno = 0;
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
    char lines[3 * 128];
    size_t used = 0;
    // An odd last character is not written: abc gives only ab.
    for (; text[0] != '\0' && text[1] != '\0'; text += 2) {
        // The 384 bytes hold exactly 128 records of three bytes, so used lands on the size and
        // testing for equality is enough.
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
    // Starts as an empty string, so the first line shares no prefix and is written from its
    // beginning.
    LineBuffer previous = new_line_buffer();
    while (read_line(in, &current)) {
        write_pairs(current.text + common_prefix_length(current.text, previous.text), out);
        // Pointer and capacity move together, because getline needs them to match.
        std::swap(current, previous);
    }
    free(current.text);
    free(previous.text);
}

int ridure_main(int, char **argv) {
    set_program_name(argv[0]);
    use_large_buffer(stdin);
    use_large_buffer(stdout);
    atexit(close_standard_output);
    write_front_pairs(stdin, stdout);
    return 0;
}
