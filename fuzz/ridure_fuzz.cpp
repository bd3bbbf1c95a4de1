// ridure on a byte stream: any list of names, with or without a final newline,
// with NUL bytes and invalid characters, gives its pairs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ridure/ridure.h"

namespace {
FILE *sink = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sink = fopen("/dev/null", "w");
    if (sink == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0; // fmemopen refuses an empty buffer
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (in == nullptr)
        abort();
    write_front_pairs(in, sink);
    fclose(in);
    return 0;
}
