// The free-form date parser on any text, from a fixed now, in UTC unless the text
// names its own zone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "filetests/dateparse.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The parser reads a C string: the text ends at its first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const struct timespec now = {1766400000, 123456789}; // 2025-12-22 10:40:00 UTC
    struct timespec result;
    if (parse_date_text(&result, text.c_str(), &now) &&
        (result.tv_nsec < 0 || result.tv_nsec >= 1000000000))
        __builtin_trap();
    return 0;
}
