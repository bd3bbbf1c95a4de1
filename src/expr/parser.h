// The primary table and its lookup.
//
// A parse routine (ParseFunc) is called with its row, the whole null-terminated
// argv and *arg_ptr at the first word after the primary's name (at the name itself
// for the -newerXY row). Needing a word and finding argv[*arg_ptr] null: return
// false, *arg_ptr unchanged. On success: create the node (insert_primary), step
// *arg_ptr past every word used, return true. On a bad argument: stop with the
// primary's own message, or return false with *arg_ptr at the offending word and
// let the driver report it.
#pragma once

#include "node/predicate.h"

extern const ParserTableEntry primary_table[];
extern const ParserTableEntry newer_xy_entry; // the -newerXY row, matched by shape

// First looked-up word that is not an option; reset by the expression driver.
extern const char *first_non_option;

// The row for `word` (dash included), or null; warns about misplaced options.
const ParserTableEntry *lookup_primary(const char *word);

// The first row whose name is exactly `name` (no dash), or null; no side effects.
const ParserTableEntry *find_parser(const char *name);
