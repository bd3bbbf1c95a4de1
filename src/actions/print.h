// -print, -print0, -fprint, -fprint0. Their argument record is the output
// destination (OutputFile, actions/output.h).
#pragma once

#include <sys/stat.h>

// Declarations are enough here, as the functions take these types by pointer.
struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits print_traits;

bool parse_print(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_print0(const ParserTableEntry *entry, char **argv, int *arg_ptr);
// Unlike the two above, these take a file name from argv and return false when it is missing.
bool parse_fprint(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_fprint0(const ParserTableEntry *entry, char **argv, int *arg_ptr);

// All four return true whatever happens to the output.
bool pred_print(Visit *visit, Predicate *pred_ptr);
bool pred_print0(Visit *visit, Predicate *pred_ptr);
bool pred_fprint(Visit *visit, Predicate *pred_ptr);
bool pred_fprint0(Visit *visit, Predicate *pred_ptr);
