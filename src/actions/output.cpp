#include "actions/output.h"

// Skeleton bodies, replaced as the routines are written.

void open_output_stream(const char *, OutputFile *) {}
FILE *open_stream_safely(const char *, const char *) {
    return nullptr;
}
void write_quoted_name(FILE *, bool, const QuotingOptions *, const char *, const char *) {}
size_t replace_unprintable(char *, size_t) {
    return 0;
}
void finish_output_file(Predicate *) {}
