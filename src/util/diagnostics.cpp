/*
 * Quotes a file name in the run's style, prints it with errno's text and raises the exit status,
 * which never goes down here.
 */
#include "util/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <error.h>

#include "text/quote.h"
#include "util/options.h"
#include "util/state.h"

void raise_exit_status() {
    if (state.exit_status < 1)
        state.exit_status = 1;
}

const char *quote_for_message(int n, const char *text) {
    return quote_n_style(n, options.error_quoting_style, text);
}

void report_file_error(const char *name) {
    // Taken first, because the calls below may change errno before error prints its text.
    const int saved_errno = errno;
    raise_exit_status();
    error(0, saved_errno, "%s", quote_for_message(0, name));
}

void die_on_file_error(const char *name) {
    const int saved_errno = errno;
    raise_exit_status();
    error(1, saved_errno, "%s", quote_for_message(0, name));
    abort(); // not reached: error exits with status 1
}
