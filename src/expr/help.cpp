/*
 * Prints the usage, help and version texts. usage serves both error reports and the help text:
 * with a nonzero status it ends the program, and with 0 it returns so that parse_help can go on
 * printing. The two parse routines have the signature of the parser table's entries but ignore
 * their arguments and never return, as both end in exit(0).
 */
#include "expr/help.h"

#include <cerrno>
#include <cstdlib>

#include "build_info.h"
#include "text/about.h"
#include "util/options.h"
#include "walk/fts.h"

void usage(FILE *stream, int status, const char *message) {
    if (message != nullptr)
        fprintf(stream, "%s: %s\n", program_invocation_name, message);
    fprintf(stream, "Usage: %s [-H] [-L] [-P] [-Olevel] [-D ", program_invocation_name);
    // The separator goes before every name but the first, so two names a and b print as "a|b".
    bool first = true;
    for (const DebugOptionName &row : debug_option_names) {
        fprintf(stream, "%s%s", first ? "" : "|", row.name);
        first = false;
    }
    fputs("] [path...] [expression]\n", stream);
    if (status != 0)
        exit(status);
}

// Each block is followed by one newline of its own.
static const char *const help_blocks[] = {
    "\ndefault path is the current directory; default expression is -print\n"
    "expression may consist of: operators, options, tests, and actions:\n",

    "operators (decreasing precedence; -and is implicit where no others are given):\n"
    "      ( EXPR )   ! EXPR   -not EXPR   EXPR1 -a EXPR2   EXPR1 -and EXPR2\n"
    "      EXPR1 -o EXPR2   EXPR1 -or EXPR2   EXPR1 , EXPR2\n",

    "positional options (always true): -daystart -follow -regextype\n\n"
    "normal options (always true, specified before other expressions):\n"
    "      -depth --help -maxdepth LEVELS -mindepth LEVELS -mount -noleaf\n"
    "      --version -xdev -ignore_readdir_race -noignore_readdir_race\n",

    "tests (N can be +N or -N or N): -amin N -anewer FILE -atime N -cmin N\n"
    "      -cnewer FILE -ctime N -empty -false -fstype TYPE -gid N -group NAME\n"
    "      -ilname PATTERN -iname PATTERN -inum N -iwholename PATTERN -iregex PATTERN\n"
    "      -links N -lname PATTERN -mmin N -mtime N -name PATTERN -newer FILE",

    "      -nouser -nogroup -path PATTERN -perm [+-]MODE -regex PATTERN\n"
    "      -readable -writable -executable\n"
    "      -wholename PATTERN -size N[bcwkMG] -true -type [bcdpflsD] -uid N\n"
    "      -used N -user NAME -xtype [bcdpfls]\n",

    "actions: -delete -print0 -printf FORMAT -fprintf FILE FORMAT -print \n"
    "      -fprint0 FILE -fprint FILE -ls -fls FILE -prune -quit\n"
    "      -exec COMMAND ; -exec COMMAND {} + -ok COMMAND ;\n"
    "      -execdir COMMAND ; -execdir COMMAND {} + -okdir COMMAND ;\n",

};

// Status 0 is what makes usage return here instead of exiting before the help blocks are printed.
bool parse_help(const ParserTableEntry *, char **, int *) {
    usage(stdout, 0, nullptr);
    for (const char *block : help_blocks)
        printf("%s\n", block);
    printf("%s\n", bug_report_paragraph);
    exit(0);
}

bool parse_version(const ParserTableEntry *, char **, int *) {
    // Pushes out anything still held for standard error before the report starts on standard
    // output.
    fflush(stderr);
    printf("duve (Nybo pathkit) %s\n", DQ_VERSION);
    write_release_notice(stdout);
    printf("Built using Nybo corelib version %s\n", DQ_BUILD_ID);
    // The nofollow and level values are those in force at this call, so nothing parsed later can
    // show in them. The FTS parentheses stay empty when the default walk flags lack FTS_CWDFD.
    printf("Features enabled: D_TYPE O_NOFOLLOW(%s) LEAF_OPTIMISATION FTS(%s) CBO(level=%d) \n",
           options.nofollow_trusted ? "enabled" : "disabled",
           (DEFAULT_WALK_FLAGS & FTS_CWDFD) != 0 ? "FTS_CWDFD" : "", options.optimisation_level);
    // exit also flushes standard output, so the report needs no flush of its own.
    exit(0);
}
