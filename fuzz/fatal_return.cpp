#include "fatal_return.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <error.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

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

// ---- the blocks an input allocated and has not freed ----
// An open-addressing set filled from the allocator's hooks, which must not
// allocate: fixed tables, emptied through the list of the slots used.
constexpr size_t SLOTS = size_t(1) << 18;
constexpr uintptr_t EMPTY = 0, GONE = 1;
uintptr_t live[SLOTS];
bool kept[SLOTS]; // reachable from what the program keeps until it exits
uint32_t used_slots[SLOTS / 2];
size_t used_count = 0;
bool recording = false;
bool overflowed = false;

size_t slot_of(uintptr_t p) {
    return (p >> 4) * 0x9E3779B97F4A7C15ull >> 46;
}

void on_malloc(const volatile void *ptr, size_t) {
    if (!recording || ptr == nullptr)
        return;
    if (used_count == sizeof used_slots / sizeof used_slots[0]) {
        overflowed = true;
        return;
    }
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    size_t k = slot_of(p);
    while (live[k] != EMPTY && live[k] != GONE)
        k = (k + 1) % SLOTS;
    live[k] = p;
    kept[k] = false;
    used_slots[used_count++] = static_cast<uint32_t>(k);
}

// The slot of the live block that starts at `p`, or SLOTS.
size_t find_live(uintptr_t p) {
    if (p <= GONE)
        return SLOTS;
    for (size_t k = slot_of(p); live[k] != EMPTY; k = (k + 1) % SLOTS)
        if (live[k] == p)
            return k;
    return SLOTS;
}

void on_free(const volatile void *ptr) {
    if (used_count == 0 || ptr == nullptr)
        return;
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    for (size_t k = slot_of(p); live[k] != EMPTY; k = (k + 1) % SLOTS)
        if (live[k] == p) {
            live[k] = GONE;
            return;
        }
}

void start_recording() {
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    if (!hooked)
        abort();
    recording = true;
}

// Ends the record. After a fatal stop what is still allocated is no leak; after a
// normal return it may be, and the leak check is made then (it finds nothing when
// the blocks are reachable, such as a cache filled once).
void stop_recording(bool fatal) {
    recording = false;
    bool left = overflowed;
    for (size_t i = 0; i < used_count; i++) {
        uintptr_t &entry = live[used_slots[i]];
        if (entry != EMPTY && entry != GONE) {
            if (fatal || kept[used_slots[i]])
                __lsan_ignore_object(reinterpret_cast<const void *>(entry));
            else
                left = true;
        }
        entry = EMPTY;
    }
    used_count = 0;
    overflowed = false;
    if (left && !fatal && __lsan_do_recoverable_leak_check() != 0)
        __builtin_trap(); // the report is written; the input is kept as the crash
}

// The lowest descriptor not open.
int lowest_free_descriptor() {
    const int fd = fcntl(0, F_DUPFD, 0);
    if (fd >= 0)
        close(fd);
    return fd;
}

// A stream opened before a fatal stop is closed by the real program's exit: here
// its descriptor is (descriptors are taken lowest first, so those opened by the
// input are the ones from `floor` up to the first that is free again).
void close_descriptors_from(int floor) {
    for (int fd = floor; floor >= 0 && fcntl(fd, F_GETFD) != -1; fd++)
        close(fd);
}

} // namespace

void keep_reachable_from(void *const *roots, size_t count) {
    // The blocks found and not yet scanned; the scan allocates nothing.
    static uint32_t pending[SLOTS / 2];
    size_t pending_count = 0;
    const auto reach = [&](uintptr_t p) {
        const size_t k = find_live(p);
        if (k < SLOTS && !kept[k]) {
            kept[k] = true;
            pending[pending_count++] = static_cast<uint32_t>(k);
        }
    };
    for (size_t r = 0; r < count; r++)
        reach(reinterpret_cast<uintptr_t>(roots[r]));
    while (pending_count > 0) {
        const uintptr_t block = live[pending[--pending_count]];
        const size_t words =
            __sanitizer_get_allocated_size(reinterpret_cast<void *>(block)) / sizeof(uintptr_t);
        for (size_t w = 0; w < words; w++)
            reach(reinterpret_cast<const uintptr_t *>(block)[w]);
    }
}

bool returns_normally(void (*body)(void *), void (*release)(void *), void *context, int *status) {
    sigjmp_buf here;
    volatile bool returned = false;
    const int fd_floor = lowest_free_descriptor();
    start_recording();
    // Not nested: a body never tries another input.
    if (sigsetjmp(here, 0) != 0) {
        *status = exit_status;
    } else {
        landing = &here;
        try {
            body(context);
            *status = 0;
            returned = true;
        } catch (const FatalStop &stop) {
            *status = stop.status;
        }
    }
    landing = nullptr;
    release(context);
    if (!returned)
        close_descriptors_from(fd_floor);
    stop_recording(!returned);
    return returned;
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
