#include "text/closeout.h"

#include <cerrno>
#include <error.h>
#include <stdio_ext.h>
#include <unistd.h>

void use_large_buffer(FILE *stream) {
    enum { LARGE_BUFFER_SIZE = 64 * 1024 };
    // setvbuf keeps using the buffer, so it must outlive the call.
    static char input_buffer[LARGE_BUFFER_SIZE], output_buffer[LARGE_BUFFER_SIZE];
    const int saved = errno;
    const int fd = fileno(stream);
    if (fd >= 0 && !isatty(fd))
        setvbuf(stream, stream == stdin ? input_buffer : output_buffer, _IOFBF, LARGE_BUFFER_SIZE);
    errno = saved;
}

bool close_stream_checked(FILE *stream) {
    // Both states must be asked before fclose, which ends the stream.
    const bool some_pending = __fpending(stream) != 0;
    const bool prev_fail = ferror(stream) != 0;
    const bool fclose_fail = fclose(stream) != 0;

    // EBADF with nothing pending means the descriptor was already closed, so no output was lost.
    if (prev_fail || (fclose_fail && (some_pending || errno != EBADF))) {
        if (!fclose_fail)
            errno = 0;
        return true;
    }
    return false;
}

namespace {

// The reason of the first failed write to standard output, 0 when none was noted.
int standard_output_errno;

} // namespace

void note_standard_output_error(int errnum) {
    if (standard_output_errno == 0)
        standard_output_errno = errnum;
}

void close_standard_output() {
    if (close_stream_checked(stdout)) {
        // A loss found in the error indicator alone has no reason of its own.
        error(0, errno != 0 ? errno : standard_output_errno, "%s", "write error");
        _exit(1);
    }
    if (close_stream_checked(stderr))
        _exit(1);
}
