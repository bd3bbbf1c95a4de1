#include "expr/parser.h"

// Skeleton bodies, replaced as the routines are written.

const ParserTableEntry *lookup_primary(const char *) {
    return nullptr;
}
const ParserTableEntry *find_parser(const char *) {
    return nullptr;
}

const ParserTableEntry primary_table[] = {{ARG_NOOP, nullptr, nullptr, nullptr}};
const ParserTableEntry newer_xy_entry = {ARG_SPECIAL, "newerXY", nullptr, nullptr};
const char *first_non_option;
