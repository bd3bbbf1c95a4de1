// The texts both programs write about themselves: the bug-reporting paragraph of
// their help and the notice, licence and authors of their version reports.
#pragma once

#include <cstdio>

// Three lines telling where to report bugs.
extern const char *const bug_report_paragraph;

// The version report's lines after its first one, up to the build identifier:
// copyright, licence paragraph, authors.
void write_release_notice(FILE *out);
