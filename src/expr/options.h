// Option primaries, positional options, -true and -false.
#pragma once

#include "expr/predicate.h"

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
bool parse_true(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_false(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_true(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_false(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
