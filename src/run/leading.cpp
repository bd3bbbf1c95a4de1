/*
 * Reads the options that come before everything else on the command line and stores them in the
 * global options. parse_leading_options walks the words and passes the values of -D, -O and -j to
 * helpers, which either record a value or end the program. Repeated debug lists add up, while a
 * later level or thread count replaces the earlier one. The walk stops at the first word it does
 * not recognise.
 */
#include "run/leading.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>

#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"

static void add_debug_flag(const char *piece, size_t length) {
    for (const DebugOptionName &row : debug_option_names) {
        // The piece is not null-terminated, so the lengths must agree before the bytes are
        // compared; this also stops a mere prefix of a name from matching.
        if (strlen(row.name) == length && memcmp(row.name, piece, length) == 0) {
            options.debug_flags |= row.flags;
            return;
        }
    }
    char *name = static_cast<char *>(xmalloc(length + 1));
    memcpy(name, piece, length);
    name[length] = '\0';
    // Status 0 makes this a warning only, and parsing goes on.
    error(0, 0, "Ignoring unrecognised debug flag %s", quote_for_message(0, name));
    free(name);
}

[[noreturn]] static void explain_debug_options() {
    fputs("Valid arguments for -D:\n", stdout);
    for (const DebugOptionName &row : debug_option_names)
        printf("%-10s %s\n", row.name, row.description);
    exit(0);
}

// The word after -D (null when there is none): comma-separated names.
static void parse_debug_list(const char *list) {
    bool any_piece = false;
    for (const char *p = list; p != nullptr && *p != '\0';) {
        const size_t length = strcspn(p, ",");
        if (length > 0) {
            any_piece = true;
            add_debug_flag(p, length);
        }
        // Steps over the piece and at most one comma, so empty pieces are passed over: ",tree,,,"
        // yields just "tree".
        p += length;
        if (*p == ',')
            ++p;
    }
    if (!any_piece)
        error(1, 0, "Empty argument to the -D option.");
    // Tested after the whole list, so unknown names beside the help flag are still reported first.
    if (options.debug_flags & DEBUG_HELP)
        explain_debug_options();
}

// The decimal number attached to the option letter `letter` ("-O3", "-j8"): its text
// is `text`, and `what` names the number in the message for a malformed one. Values
// past ULONG_MAX are refused here; the caller bounds the rest.
static unsigned long read_attached_number(char letter, const char *text, const char *what) {
    if (*text == '\0')
        error(1, 0, "The -%c option must be immediately followed by a decimal integer", letter);
    // strtoul would accept leading blanks and a sign, so "-O-1" has to be refused before it is
    // called.
    if (*text < '0' || *text > '9')
        error(1, 0, "Please specify a decimal number immediately after -%c", letter);

    const int saved_errno = errno;
    errno = 0;
    char *end;
    const unsigned long value = strtoul(text, &end, 10);
    if (*end != '\0')
        error(1, 0, "Invalid %s %s", what, text);
    // ULONG_MAX is also a legitimate result, and only ERANGE tells it from overflow; that is why
    // errno was cleared above.
    if (value == ULONG_MAX && errno == ERANGE)
        error(1, errno, "Invalid %s %s", what, text);
    errno = saved_errno;
    return value;
}

// The text after "-O" in one word.
static void parse_optimisation_level(const char *level) {
    const unsigned long value = read_attached_number('O', level, "optimisation level");
    if (value == ULONG_MAX || value > 65535)
        error(1, 0,
              "Optimisation level %lu is too high.  If you want to find files very quickly, "
              "consider using Nybo locate.",
              value);
    options.optimisation_level = static_cast<uint16_t>(value);
}

// The text after "-j" in one word: the number of threads that read directories.
static void parse_thread_count(const char *count) {
    const unsigned long value = read_attached_number('j', count, "number of threads");
    if (value == 0)
        error(1, 0, "The number of threads must be at least 1");
    if (value > MAX_READ_THREADS)
        error(1, 0, "Number of threads %lu is too high; at most %d are allowed", value,
              MAX_READ_THREADS);
    options.read_threads = static_cast<uint16_t>(value);
}

int parse_leading_options(int argc, char **argv) {
    int i = 1;
    while (i < argc) {
        const char *word = argv[i];
        if (strcmp(word, "-H") == 0) {
            select_follow_mode(FOLLOW_ARGS_ONLY);
        } else if (strcmp(word, "-L") == 0) {
            select_follow_mode(FOLLOW_ALWAYS);
        } else if (strcmp(word, "-P") == 0) {
            select_follow_mode(FOLLOW_NEVER);
        } else if (strcmp(word, "--") == 0) {
            // The "--" is consumed too, so the caller starts at the word after it.
            return i + 1;
        } else if (strcmp(word, "-D") == 0) {
            // When -D is the last word this passes argv's closing null, which ends the program as
            // an empty list, so i never runs past argc.
            parse_debug_list(argv[i + 1]);
            ++i;
        } else if (strncmp(word, "-O", 2) == 0) {
            parse_optimisation_level(word + 2);
        } else if (strncmp(word, "-j", 2) == 0) {
            parse_thread_count(word + 2);
        } else {
            // The words above match exactly except for -O and -j, so "-HL" and "-Dtree" end the
            // options here.
            break;
        }
        ++i;
    }
    return i;
}
