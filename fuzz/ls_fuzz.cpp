// The long listing's line for any status and name, and the escaping of names. The
// input is a choice byte (the fixture entry the link target is read from, the block
// size, literal or escaped names), the status's bytes (NUL bytes among them), a NUL
// byte, then the name: the name is what follows the last NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "actions/ls.h"
#include "fatal_return.h"
#include "fixture.h"

namespace {

FILE *sink = nullptr;

struct Listing {
    const char *name;
    const char *access_name;
    struct stat status;
    int block_size;
    bool literal;
};

void write_listing(void *context) {
    const Listing *l = static_cast<const Listing *>(context);
    print_escaped_name(l->name, sink);
    const time_t now = 1766400000; // 2025-12-22 10:40:00 UTC
    write_listing_line(l->name, fixture_directory(), l->access_name, &l->status, now, l->block_size,
                       l->literal, sink);
}

void nothing_to_release(void *) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sink = start_line_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LineInput input;
    if (!split_line_input(data, size, &input))
        return 0;
    const char *entry = fixture_names[input.choice % 4];
    Listing listing = {input.text.c_str(), entry, fuzzed_status(entry, &input.status, true),
                       input.choice & 4 ? 1024 : 512, (input.choice & 8) != 0};
    int status;
    returns_normally(write_listing, nothing_to_release, &listing, &status);
    return 0;
}
