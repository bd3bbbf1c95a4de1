// Quoting of file names and user words for diagnostics and terminals.
#pragma once

#include <cstddef>
#include <cstdint>

enum QuotingStyle : int32_t {
    literal_quoting_style = 0,
    shell_quoting_style = 1,
    shell_always_quoting_style = 2,
    c_quoting_style = 3,
    escape_quoting_style = 4,
    locale_quoting_style = 5,
    clocale_quoting_style = 6,
};

struct QuotingOptions {
    QuotingStyle style;
    uint32_t quote_these_too[256 / 32];
};

// Marks a text that ends at its NUL byte.
constexpr size_t QUOTE_NUL_TERMINATED = SIZE_MAX;

// The process-wide defaults: literal style, nothing extra quoted.
extern const QuotingOptions default_quoting_options;

// Renders `text` into `buf` (at most `size` bytes, NUL added when there is room) and
// returns the length the whole rendering needs. `options` null means the defaults.
// Leaves errno unchanged.
size_t quote_buffer(char *buf, size_t size, const char *text, size_t length,
                    const QuotingOptions *options);

// Renders `text` in `style` into slot `n`; the result lives until slot n is used again.
// Leaves errno unchanged. A negative slot number aborts.
const char *quote_n_style(int n, QuotingStyle style, const char *text);

// Like quote_n_style with complete options (null: the defaults).
const char *quote_n_options(int n, const QuotingOptions *options, const char *text);

// Slot 0, default options plus ':' quoted.
const char *quote_colon(const char *text);
