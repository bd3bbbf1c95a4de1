#include "text/progname.h"

#include <errno.h>

void set_program_name(const char *argv0) {
    // glibc's `error` prefixes every diagnostic with this name.
    program_invocation_name = const_cast<char *>(argv0);
    // POSIX systems do not distinguish text and binary streams: nothing to switch.
}
