// Type and permission tests: -type, -xtype, -perm; the file-type letters and the
// mode compiler. -type and -xtype keep the file-type bits in `args.type`.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

enum PermKind : int32_t {
    PERM_ALL_OF = 0,  // every bit of the mask is set
    PERM_ANY_OF = 1,  // at least one bit of the mask is set
    PERM_EXACTLY = 2, // the permission bits are the mask
};

// args.perm: -perm. The masks differ only for modes that use X.
struct PermissionTest {
    PermKind kind;
    uint32_t mode_file; // for entries that are not directories
    uint32_t mode_dir;  // for directories
};

struct FamilyTraits;
struct ParserTableEntry;
struct Predicate;
struct Visit;

extern const FamilyTraits type_traits;

enum ModeAction : int32_t {
    MODE_END = 0,
    MODE_PLAIN = 1,     // perm_bits as they are
    MODE_X_IF_EXEC = 2, // perm_bits, and the execute bits for directories and executables
    MODE_COPY = 3,      // the permissions of the class perm_bits selects
};

// One operator of a mode text; a list ends with action MODE_END.
struct ModeChange {
    char op; // '=', '+' or '-'
    ModeAction action;
    uint32_t who_mask;   // the bits the user letters select; 0 when none were written
    uint32_t perm_bits;  // the bits asked for
    uint32_t named_bits; // perm_bits within who_mask (all of them when who_mask is 0)
};

// The changes an octal or symbolic (chmod-style) mode text asks for, newly
// allocated (free it with free); null when the text is not a valid mode.
ModeChange *compile_mode(const char *text);
// The 12-bit mode `changes` make of `start_mode` for a directory or another file.
mode_t apply_mode_changes(mode_t start_mode, bool is_directory, mode_t umask,
                          const ModeChange *changes);

// Why a -perm argument is refused, or PERM_ARG_OK.
enum PermArgError : int32_t {
    PERM_ARG_OK = 0,
    PERM_ARG_INVALID = 1, // not a mode
    PERM_ARG_POSIX = 2,   // a / or + form while POSIXLY_CORRECT is on
};

// Reads the -perm argument `word` into `test` and its rate; *warn_000 tells that
// a /-mode with empty masks was taken to match every file.
PermArgError read_perm_argument(const char *word, bool posix_mode, PermissionTest *test,
                                float *rate, bool *warn_000);

bool parse_type(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_xtype(const ParserTableEntry *entry, char **argv, int *arg_ptr);
bool parse_perm(const ParserTableEntry *entry, char **argv, int *arg_ptr);

bool pred_type(Visit *visit, Predicate *pred_ptr);
bool pred_xtype(Visit *visit, Predicate *pred_ptr);
bool pred_perm(Visit *visit, Predicate *pred_ptr);

// The file-type bits (S_IFMT part) of -type's letter `letter`, or 0 when it
// names no type.
mode_t type_mode_of_letter(char letter);
// The letter of the type in `mode`: f d l s b c p, or U for any other type.
char type_letter_of_mode(mode_t mode);
