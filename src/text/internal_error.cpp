/*
 * Prints the failed check, then aborts; error returns because its status is 0.
 */
#include "text/internal_error.h"

#include <cstdlib>
#include <error.h>

void internal_error(const char *check) {
    error(0, 0, "internal error: %s", check);
    abort();
}
