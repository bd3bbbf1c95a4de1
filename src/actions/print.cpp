#include "actions/print.h"

// Skeleton bodies, replaced as the routines are written.

bool parse_print(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_print0(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_fprint(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_fprint0(const ParserTableEntry *, char **, int *) {
    return false;
}
bool pred_print(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_print0(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_fprint(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_fprint0(const char *, struct stat *, Predicate *) {
    return false;
}
