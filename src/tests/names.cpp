/*
 * Gives each name, path and link-target routine a constant answer, whatever its arguments. The
 * parsers return false, add no predicate and leave the argument index where it was, while the
 * tests match no file. Nothing here reads or changes shared state, so the order of calls does not
 * matter.
 */
#include "tests/names.h"

// Skeleton bodies, replaced as the routines are written.

bool parse_name(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_iname(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_path(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_wholename(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_ipath(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_iwholename(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_lname(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_ilname(const ParserTableEntry *, char **, int *) {
    return false;
}
bool pred_name(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_iname(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_path(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_ipath(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_lname(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_ilname(const char *, struct stat *, Predicate *) {
    return false;
}
// The result is null for every link, so a caller gets no text to read or free.
char *read_link_target(const char *, int, const char *) {
    return nullptr;
}
