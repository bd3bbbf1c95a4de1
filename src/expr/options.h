// Option primaries, positional options, -true and -false.
// Options have no argument record: they set fields of `options` while the
// command line is parsed and leave an always-true node.
#pragma once

#include <cstdint>
#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits option_traits;

// The value of a -maxdepth/-mindepth word: DEPTH_OK with *value set, or why not.
enum DepthParse : int32_t {
    DEPTH_OK = 0,
    DEPTH_NOT_A_NUMBER = 1, // empty, a sign, or anything but decimal digits
    DEPTH_AT_LIMIT = 2,     // exactly the largest signed 32-bit number
    DEPTH_OUT_OF_RANGE = 3, // beyond it
};
DepthParse parse_depth_word(const char *word, int32_t *value);

// The always-true node that an option leaves in the expression.
Predicate *insert_option_noop(const ParserTableEntry *entry);

bool parse_d(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_depth(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_daystart(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_follow(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_ignore_race(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_noignore_race(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_maxdepth(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_mindepth(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_noleaf(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_nowarn(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_warn(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_xdev(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_regextype(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_true(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_false(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_true(Visit *visit, Predicate *pred_ptr);
bool pred_false(Visit *visit, Predicate *pred_ptr);
