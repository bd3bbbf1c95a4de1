#include "walk/visit.h"

int walk_flags;

// Skeleton: replaced by the visitor.
void search_start_point(char *) {}
