// What the targets that write one file's line read about that file: a directory of
// their own with a file, a directory and symbolic links in it, and a status made
// from the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

// The entries of the fixture directory, by kind.
extern const char *const fixture_names[4]; // "file", "dir", "link" (to file), "dangling"

// A descriptor of the fixture directory, made on the first call.
int fixture_directory();

// Reads bytes off the front of an input; what is missing reads as zero.
struct InputBytes {
    const uint8_t *data;
    size_t size;
    uint64_t take(size_t count); // up to 8 bytes, little-endian
};

// What the line-writing targets set up once: TZ=UTC, the default options, the
// fixture directory. Returns the stream their lines go to (/dev/null).
FILE *start_line_target();

// Their input: a choice byte, the status's bytes (NUL bytes among them), a NUL byte,
// then the text (a format, a name), which is what follows the last NUL byte. False
// when there is no NUL byte after the first.
struct LineInput {
    uint8_t choice;
    InputBytes status;
    std::string text;
};
bool split_line_input(const uint8_t *data, size_t size, LineInput *input);

// The status of the fixture entry `name` with its times, size, blocks, owner, link
// count and device numbers (and, when `mode_too`, its mode) taken from `input`.
struct stat fuzzed_status(const char *name, InputBytes *input, bool mode_too);
