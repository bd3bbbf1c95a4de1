// The expression node, the primary-table row and their enumerations.
#pragma once

#include <cstdint>
#include <sys/stat.h>

struct FamilyTraits;
struct Predicate;
struct ParserTableEntry;
struct Visit;

// The argument records of the families, each declared in its family's header.
struct ExecCommand;
struct NumericComparison;
struct OutputFile;
struct PermissionTest;
struct ReferenceTime;
struct RegexTest;
struct SameFileIdentity;
struct SizeComparison;

// A predicate is given the entry being visited and its own node.
using PredFunc = bool (*)(Visit *visit, Predicate *node);
using ParseFunc = bool (*)(const ParserTableEntry *entry, char **argv, int *arg_ptr);

enum ArgumentType : int32_t {
    ARG_OPTION = 0,
    ARG_NOOP = 1,
    ARG_POSITIONAL_OPTION = 2,
    ARG_TEST = 3,
    ARG_SPECIAL = 4,
    ARG_PUNCTUATION = 5,
    ARG_ACTION = 6,
};

struct ParserTableEntry {
    ArgumentType type;
    const char *parser_name;
    ParseFunc parser_func;
    PredFunc pred_func;
    // The family that serves the row: its nodes take their traits from its table.
    const FamilyTraits *family;
};

enum PredicateType : int32_t {
    NO_TYPE = 0,
    PRIMARY = 1,
    UNI_OP = 2,
    BI_OP = 3,
    OPEN_PAREN = 4,
    CLOSE_PAREN = 5,
};

enum Precedence : int32_t {
    NO_PREC = 0,
    COMMA_PREC = 1,
    OR_PREC = 2,
    AND_PREC = 3,
    NEGATE_PREC = 4,
    MAX_PREC = 5,
};

enum CostClass : int32_t {
    COST_NOTHING = 0,
    COST_TYPE = 1,
    COST_STAT_INFO = 2,
    COST_LINK_NAME = 3,
    COST_ACCESS_INFO = 4,
    COST_SYNC_DISK_HIT = 5,
    COST_EVENTUAL_EXEC = 6,
    COST_IMMEDIATE_EXEC = 7,
    COST_USER_INTERACTION = 8,
    COST_UNKNOWN = 9,
};

// Each primary family keeps its parsed arguments in one member: a word, or a record
// its parse routine allocates, whose type is declared first in the family's header.
union PredicateArgs {
    const char *text;           // name and path patterns: the command-line word itself
    OutputFile *outfile;        // print actions, formatted output and long listing
    NumericComparison *numeric; // -inum, -links, -uid, -gid
    SizeComparison *size;       // -size
    uint32_t type;              // -type, -xtype: the file-type bits
    PermissionTest *perm;       // -perm
    uid_t user_id;              // -user
    gid_t group_id;             // -group
    SameFileIdentity *samefile; // -samefile
    RegexTest *regex;           // -regex, -iregex: the compiled pattern
    ExecCommand *exec;          // -exec, -execdir, -ok, -okdir
    ReferenceTime *reftime;     // time tests
};

struct Predicate {
    PredFunc pred_func;
    const char *p_name;
    PredicateType p_type;
    Precedence p_prec;
    bool side_effects;
    bool no_default_print;
    bool need_stat;
    bool need_type;
    CostClass p_cost;
    float est_success_rate;
    bool literal_control_chars;
    bool artificial;
    const char *arg_text;
    PredicateArgs args;
    Predicate *pred_next;
    Predicate *pred_left;
    Predicate *pred_right;
    uint32_t evaluations;
    uint32_t successes;
    const ParserTableEntry *parser_entry;
};
