// Substring search that respects the multibyte characters of the current locale.
#pragma once

#include <cstddef>

// The first occurrence of `pattern` in `text` (both `*_length` bytes long) that
// begins on a character boundary, or null. In a locale with multibyte characters a
// match inside a character (a trailing byte that looks like '{') does not count.
const char *find_in_characters(const char *text, size_t text_length, const char *pattern,
                               size_t pattern_length);
