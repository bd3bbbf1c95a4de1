// Ownership tests: -user, -group, -nouser, -nogroup; the account names of user and
// group ids, looked up once per id for the run.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct Predicate;
struct ParserTableEntry;

// The name of the account of `uid` (`gid`), or null when there is none. The
// databases are asked once per id for the whole run, so accounts that change
// during the walk are not seen; the string stays valid until the program ends.
const char *user_name_of(uid_t uid);
const char *group_name_of(gid_t gid);

// Why a -user or -group argument names no account, or OWNER_ARG_OK.
enum OwnerArgError {
    OWNER_ARG_OK = 0,
    OWNER_ARG_EMPTY = 1,
    OWNER_ARG_UNKNOWN = 2, // neither a name nor a number
    OWNER_ARG_SUFFIX = 3,  // digits then something else (-group only)
};

// The id -user's `word` names: a user name first, then a number. Numbers are read
// with read_decimal_int, which stops the program when they are out of range.
OwnerArgError read_user_argument(const char *word, uid_t *uid);
// The same for -group; *suffix is what follows the digits for OWNER_ARG_SUFFIX.
OwnerArgError read_group_argument(const char *word, gid_t *gid, const char **suffix);

bool parse_user(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_group(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_nouser(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_nogroup(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_user(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_group(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_nouser(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
bool pred_nogroup(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr);
