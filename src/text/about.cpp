/*
 * Keeps the fixed texts as string constants and writes the release notice with two stdio calls,
 * the constant part first and the author line after it. A write that fails is left in the stream's
 * error indicator, for a later ferror to find.
 */
#include "text/about.h"

const char *const bug_report_paragraph =
    "Report bugs in duve on the dirquest project's issue tracker, where you can\n"
    "also follow how they are being fixed.  If you have no web access, send the\n"
    "report by e-mail to the project's maintainers instead.\n";

void write_release_notice(FILE *out) {
    fputs("Copyright (C) 2026 the dirquest project.\n"
          "\n"
          "Licensed under the MIT licence: see the LICENSE file that comes with dirquest.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n"
          "\n",
          out);
    fprintf(out, "Written by %s, %s, and %s.\n", "the walker maintainers",
            "the expression maintainers", "the actions maintainers");
}
