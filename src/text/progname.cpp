#include "text/progname.h"

#include <errno.h>

void set_program_name(const char *argv0) {
    // glibc's `error` prefixes every diagnostic with this name; a program started
    // with an empty argument vector keeps the name glibc found.
    if (argv0 != nullptr)
        program_invocation_name = const_cast<char *>(argv0);
    // POSIX systems do not distinguish text and binary streams: nothing to switch.
}
