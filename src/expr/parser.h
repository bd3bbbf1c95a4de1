// The primary table and its lookup.
#pragma once

#include "expr/predicate.h"

extern const ParserTableEntry primary_table[];
extern const ParserTableEntry newer_xy_entry; // the -newerXY row, matched by shape

// First looked-up word that is not an option; reset by the expression driver.
extern const char *first_non_option;

// The row for `word` (dash included), or null; warns about misplaced options.
const ParserTableEntry *lookup_primary(const char *word);

// The first row whose name is exactly `name` (no dash), or null; no side effects.
const ParserTableEntry *find_parser(const char *name);
