// The date parser's scanner: a date string cut into numbers, words and
// punctuation, each word looked up in the parser's vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>

enum WordClass {
    WORD_UNKNOWN,
    WORD_MERIDIAN, // value: 0 before noon, 12 after
    WORD_MONTH,    // value: 1 to 12
    WORD_WEEKDAY,  // value: 0 (Sunday) to 6
    WORD_UNIT,     // unit and multiplier
    WORD_RELDAY,   // value: days
    WORD_ORDINAL,  // value
    WORD_AGO,
    WORD_ZONE,           // value: minutes east of universal time
    WORD_ORDINAL_SUFFIX, // st, nd, rd, th after a day of the month
};

enum RelativeUnit { REL_YEAR, REL_MONTH, REL_DAY, REL_HOUR, REL_MINUTE, REL_SECOND, REL_UNITS };

struct DateWord {
    WordClass word_class;
    int value;
    RelativeUnit unit; // WORD_UNIT
};

enum TokenKind { TOKEN_END, TOKEN_NUMBER, TOKEN_WORD, TOKEN_CHAR };

struct DateToken {
    TokenKind kind;
    bool space_before;
    char ch;         // TOKEN_CHAR
    uint64_t number; // TOKEN_NUMBER; too_large when it exceeds 19 digits' worth
    bool too_large;
    const char *text; // the token's characters in the input
    size_t length;
    DateWord word; // TOKEN_WORD
};

// Looks up a word of `length` characters, without regard to case.
DateWord look_up_date_word(const char *text, size_t length);

// Cuts `text` into tokens, ending with a TOKEN_END; null when it holds a character
// no date uses. The array is allocated with xmalloc; *count excludes the end.
DateToken *scan_date_text(const char *text, size_t *count);
