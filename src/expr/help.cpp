#include "expr/help.h"

#include <cerrno>
#include <cstdlib>

#include "run/leading.h"

void usage(FILE *stream, int status, const char *message) {
    if (message != nullptr)
        fprintf(stream, "%s: %s\n", program_invocation_name, message);
    fprintf(stream, "Usage: %s [-H] [-L] [-P] [-Olevel] [-D ", program_invocation_name);
    bool first = true;
    for (const DebugOptionName &row : debug_option_names) {
        fprintf(stream, "%s%s", first ? "" : "|", row.name);
        first = false;
    }
    fputs("] [path...] [expression]\n", stream);
    if (status != 0)
        exit(status);
}
