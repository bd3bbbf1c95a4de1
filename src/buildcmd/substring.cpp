/*
 * Finds a byte pattern with one memmem call in single-byte locales, and elsewhere steps through
 * the text one character at a time with mbrtowc, comparing only where a character starts.
 */
#include "buildcmd/substring.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

static const char *find_at_character_starts(const char *text, size_t text_length,
                                            const char *pattern, size_t pattern_length) {
    mbstate_t shift = {};
    size_t at = 0;
    while (at < text_length && text_length - at >= pattern_length) {
        // The shift state must be initial as well: in a stateful encoding, bytes after a shift
        // sequence may equal the pattern and yet stand for other characters.
        if (mbsinit(&shift) && memcmp(text + at, pattern, pattern_length) == 0)
            return text + at;
        size_t step = mbrtowc(nullptr, text + at, text_length - at, &shift);
        if (step == static_cast<size_t>(-1) || step == static_cast<size_t>(-2)) {
            // An invalid or truncated sequence: treat its first byte as a character.
            shift = {};
            step = 1;
        } else if (step == 0) {
            step = 1; // an embedded NUL
        }
        at += step;
    }
    return nullptr;
}

const char *find_in_characters(const char *text, size_t text_length, const char *pattern,
                               size_t pattern_length) {
    if (pattern_length == 0)
        return text;
    if (MB_CUR_MAX == 1)
        return static_cast<const char *>(memmem(text, text_length, pattern, pattern_length));
    return find_at_character_starts(text, text_length, pattern, pattern_length);
}
