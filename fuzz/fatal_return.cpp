#include "fatal_return.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <error.h>

namespace {

// Thrown by error() with a non-zero status while an input is tried.
struct FatalStop {
    int status;
};

// Set while an input is tried; exit jumps back here.
sigjmp_buf *landing = nullptr;
int exit_status = 0;

// The message a real run would write, formatted so that the sanitizers check
// the arguments, then dropped.
char message[8192];

} // namespace

bool returns_normally(void (*body)(void *), void *context, int *status) {
    sigjmp_buf here;
    // Not nested: a body never tries another input.
    if (sigsetjmp(here, 0) != 0) {
        landing = nullptr;
        *status = exit_status;
        return false;
    }
    landing = &here;
    try {
        body(context);
    } catch (const FatalStop &stop) {
        landing = nullptr;
        *status = stop.status;
        return false;
    }
    landing = nullptr;
    *status = 0;
    return true;
}

extern "C" void error(int status, int errnum, const char *format, ...) {
    fflush(stdout);
    va_list ap;
    va_start(ap, format);
    int length = vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (errnum != 0 && length >= 0 && static_cast<size_t>(length) < sizeof message)
        snprintf(message + length, sizeof message - static_cast<size_t>(length), ": %s",
                 strerror(errnum));
    if (status == 0)
        return;
    if (landing != nullptr)
        throw FatalStop{status};
    fprintf(stderr, "%s\n", message);
    exit(status);
}

extern "C" void exit(int status) noexcept {
    if (landing != nullptr) {
        exit_status = status;
        siglongjmp(*landing, 1);
    }
    using ExitFunc = void (*)(int);
    static ExitFunc real_exit = reinterpret_cast<ExitFunc>(dlsym(RTLD_NEXT, "exit"));
    if (real_exit != nullptr)
        real_exit(status);
    _Exit(status);
}
