// Visiting the entries of one start point and evaluating the expression on them.
#pragma once

struct Predicate;

// Walks one start point completely; `start` is writable.
void search_start_point(char *start);

// Whether the expression needs the status of every file it is evaluated on: then the
// threads reading ahead read them too.
bool every_status_needed(const Predicate *p);
