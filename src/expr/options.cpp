#include "expr/options.h"

// Skeleton bodies, replaced as the routines are written.

Predicate *insert_option_noop(const ParserTableEntry *) {
    return nullptr;
}
bool parse_d(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_depth(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_daystart(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_follow(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_ignore_race(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_noignore_race(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_maxdepth(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_mindepth(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_noleaf(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_nowarn(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_warn(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_xdev(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_true(const ParserTableEntry *, char **, int *) {
    return false;
}
bool parse_false(const ParserTableEntry *, char **, int *) {
    return false;
}
bool pred_true(const char *, struct stat *, Predicate *) {
    return false;
}
bool pred_false(const char *, struct stat *, Predicate *) {
    return false;
}
