#include "text/quote.h"

#include <cstring>

const QuotingOptions default_quoting_options = {literal_quoting_style, {}};

// Placeholder until the quoting styles are written: literal rendering only.
size_t quote_buffer(char *buf, size_t size, const char *text, size_t length,
                    const QuotingOptions *) {
    if (length == QUOTE_NUL_TERMINATED)
        length = strlen(text);
    if (size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        memcpy(buf, text, n);
        buf[n] = '\0';
    }
    return length;
}

const char *quote_n_style(int, QuotingStyle, const char *text) {
    return text;
}

const char *quote_colon(const char *text) {
    return text;
}
