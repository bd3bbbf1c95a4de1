#include "walk/visit.h"

int walk_flags;

// Skeleton: replaced by the visitor.
void search_start_point(char *) {}
bool evaluate_predicate(const char *, struct stat *, Predicate *) {
    return false;
}
bool symlink_loop(const char *) {
    return false;
}
