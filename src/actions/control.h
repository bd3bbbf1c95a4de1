// -prune, -quit and -delete: actions that change the course of the walk or the
// file system rather than writing output. They keep no argument record.
#pragma once

#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits control_traits;

bool parse_prune(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_quit(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_delete(const ParserTableEntry *entry, char **argv, int *arg_ptr);

// True for any file; in the default order a directory's contents are then skipped.
bool pred_prune(Visit *visit, Predicate *pred_ptr);
// Completes the pending work and ends the process with the status so far.
[[noreturn]] bool pred_quit(Visit *visit, Predicate *pred_ptr);
// Removes the entry (a link itself, never what it leads to; never a start point
// whose last component is "."); false, with a report, when it cannot be removed or
// was reached through a followed link.
bool pred_delete(Visit *visit, Predicate *pred_ptr);
