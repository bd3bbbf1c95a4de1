// Ownership, access, identity, emptiness and file-system type tests: -user,
// -group, -nouser, -nogroup, -readable, -writable, -executable, -samefile,
// -empty, -fstype; the account names of user and group ids, looked up once per
// id for the run. -fstype keeps the type name in `args.text`.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// args.samefile: the reference file of -samefile.
struct SameFileIdentity {
    ino_t ino;
    dev_t dev;
    int fd; // held open on the reference file, or negative when none is held
};

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits owner_traits;

// Why a -user or -group argument names no account, or OWNER_ARG_OK.
enum OwnerArgError {
    OWNER_ARG_OK = 0,
    OWNER_ARG_EMPTY = 1,
    OWNER_ARG_UNKNOWN = 2, // neither a name nor a number
    OWNER_ARG_SUFFIX = 3,  // digits then something else (-group only)
};

// The id -user's `word` names: a user name first, then a number. A number may be
// any value a uid_t holds; a larger one stops the program with the range error.
OwnerArgError read_user_argument(const char *word, uid_t *uid);
// The same for -group; *suffix is what follows the digits for OWNER_ARG_SUFFIX.
OwnerArgError read_group_argument(const char *word, gid_t *gid, const char **suffix);

bool parse_user(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_group(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_nouser(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_nogroup(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_access(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_samefile(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_empty(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_fstype(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_user(Visit *visit, Predicate *pred_ptr);
bool pred_group(Visit *visit, Predicate *pred_ptr);
bool pred_nouser(Visit *visit, Predicate *pred_ptr);
bool pred_nogroup(Visit *visit, Predicate *pred_ptr);
bool pred_readable(Visit *visit, Predicate *pred_ptr);
bool pred_writable(Visit *visit, Predicate *pred_ptr);
bool pred_executable(Visit *visit, Predicate *pred_ptr);
bool pred_samefile(Visit *visit, Predicate *pred_ptr);
bool pred_empty(Visit *visit, Predicate *pred_ptr);
bool pred_fstype(Visit *visit, Predicate *pred_ptr);

// The name of the account of `uid` (`gid`), or null when there is none. The
// databases are asked once per id for the whole run, so accounts that change
// during the walk are not seen; the string stays valid until the program ends.
const char *user_name_of(uid_t uid);
const char *group_name_of(gid_t gid);
