// -ls and -fls FILE: one line per file in the style of a long directory listing.
// Their argument record is the output destination (OutputFile, actions/output.h).
#pragma once

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits ls_traits;

bool parse_ls(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_fls(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_ls(Visit *visit, Predicate *pred_ptr);
bool pred_fls(Visit *visit, Predicate *pred_ptr);

// Writes the listing line of the file `name` (reached as `access_name` relative to
// `dir_fd` for its link target). Dates from six months before `now` to an hour
// after it show the time of day, others the year. Disk usage is counted in units
// of `block_size` bytes. The name and the link target are escaped unless
// `literal_control_chars`.
void write_listing_line(const char *name, int dir_fd, const char *access_name,
                        const struct stat *stat_buf, time_t now, int block_size,
                        bool literal_control_chars, FILE *stream);

// Writes `text` with a backslash escape for every byte outside 33..126 and for
// the backslash and the double quote: \\ \n \b \r \t \f, "\ " for a space, \"
// and three octal digits for the others.
void print_escaped_name(const char *text, FILE *stream);
