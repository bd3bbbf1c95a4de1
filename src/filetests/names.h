// Name and path pattern tests: -name, -iname, -path, -wholename, -ipath,
// -iwholename, -lname, -ilname.
// Their argument record is the pattern word itself, `args.text`.
#pragma once

#include <cstddef>
#include <sys/stat.h>

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits name_traits;

// The success rate a pattern test starts with: `-lname`-style tests (link
// targets) are rarer than name and path matches; a wildcard raises either.
float pattern_success_rate(const char *pattern, bool link_target);

bool parse_name(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_iname(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_path(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_wholename(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_ipath(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_iwholename(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_lname(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_ilname(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_name(Visit *visit, Predicate *pred_ptr);
bool pred_iname(Visit *visit, Predicate *pred_ptr);
bool pred_path(Visit *visit, Predicate *pred_ptr);
bool pred_ipath(Visit *visit, Predicate *pred_ptr);
bool pred_lname(Visit *visit, Predicate *pred_ptr);
bool pred_ilname(Visit *visit, Predicate *pred_ptr);

// The string -name and -iname match for `path`: its last component without
// trailing slashes (a path of only slashes gives "/", or "//" for exactly two).
// Returns where it starts in `path`; *length is its length.
const char *base_name_for_match(const char *path, size_t *length);

// The target of the symbolic link `access_name` (relative to `dir_fd`), newly
// allocated, whatever its length; null after reporting a failure for `pathname`
// (quoted) and raising the exit status.
char *read_link_target(const char *pathname, int dir_fd, const char *access_name);
