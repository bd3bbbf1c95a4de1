// Predicate nodes, the expression driver and the tree dumps.
#pragma once

#include <cstdio>

#include "expr/predicate.h"

extern Predicate *pred_list;
extern Predicate *pred_list_last;
extern Predicate *eval_tree;

Predicate *new_pred(const ParserTableEntry *entry);
Predicate *new_pred_implicit_and(const ParserTableEntry *entry);
Predicate *insert_primary(const ParserTableEntry *entry);
Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func);
void check_pred_list(const Predicate *from);

// Builds the expression from argv[first...]; ends the run on a bad expression.
Predicate *build_expression(int argc, char **argv, int first);

// True when `word` begins the expression (see the run sequence for `leading`).
bool starts_expression(const char *word, bool leading);

float derive_rates(Predicate *tree);
void dump_tree(FILE *stream, const Predicate *node, int indent);
void dump_command_line(FILE *stream, const Predicate *node);
void show_success_rates(const Predicate *tree);

bool pred_and(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_or(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_comma(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_negate(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_openparen(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_closeparen(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
