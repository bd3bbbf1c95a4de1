// Tests of the caller's access, of identity with a given file and of emptiness:
// -readable, -writable, -executable, -samefile, -empty.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// args.samefile: the reference file of -samefile.
struct SameFileIdentity {
    ino_t ino;
    dev_t dev;
    int fd; // held open on the reference file, or negative when none is held
};

struct Predicate;
struct ParserTableEntry;

bool parse_access(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_samefile(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_empty(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_readable(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_writable(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_executable(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_samefile(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_empty(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
