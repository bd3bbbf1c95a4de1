// The punctuation primaries: ( ) ! -not -a -and -o -or , (their evaluation is
// expr/evaluate.h).
// Operators have no argument record: their operands are the node's children.
#pragma once

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits operator_traits;

bool parse_negate(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_openparen(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_closeparen(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_and(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_or(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_comma(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_openparen(Visit *visit, Predicate *pred_ptr);
bool pred_closeparen(Visit *visit, Predicate *pred_ptr);
