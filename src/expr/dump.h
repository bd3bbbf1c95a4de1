// Debugging dumps of the predicate list and the expression tree.
#pragma once

#include <cstdio>

struct Predicate;

// "[name] " for each node of the list from `list`, then a newline.
void dump_pred_list(FILE *stream, const Predicate *list);
void dump_tree(FILE *stream, const Predicate *node, int indent);
void dump_command_line(FILE *stream, const Predicate *node);
// The command-line dump with the counters, under -D rates only.
void show_success_rates(const Predicate *tree);
