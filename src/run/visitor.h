// Visiting the entries of one start point and evaluating the expression on them.
#pragma once

#include <sys/stat.h>

struct FTS;
struct FTSENT;
struct Predicate;

// Walk flags shared by every start point (-L/-H/-P and -xdev bits are added).
extern int walk_flags;

// Walks one start point completely; `start` is writable.
void search_start_point(char *start);

// Stops the threads reading ahead for the walk in progress, if any (before -quit
// ends the process).
void stop_reading_ahead();

// Handles one entry returned by the walker: reports it, or evaluates the
// expression on it under the depth and order rules.
void consider_visiting(FTS *sp, FTSENT *ent);

// Evaluates `node` for the current file: obtains the status when the node needs it.
bool evaluate_predicate(const char *pathname, struct stat *stat_buf, Predicate *node);

// Whether the expression needs the status of every file it is evaluated on: then the
// threads reading ahead read them too.
bool every_status_needed(const Predicate *p);

// True when the status of `name` fails with ELOOP.
bool symlink_loop(const char *name);
