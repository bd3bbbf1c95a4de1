// The punctuation primaries: ( ) ! -not -a -and -o -or , and the routines that
// evaluate the operators.
// Operators have no argument record: their operands are the node's children.
#pragma once

#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;

extern const FamilyTraits operator_traits;

bool parse_negate(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_openparen(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_closeparen(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_and(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_or(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_comma(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_and(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_or(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_comma(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_negate(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_openparen(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_closeparen(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
