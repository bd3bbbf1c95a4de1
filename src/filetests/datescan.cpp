/*
 * Cuts a date string into tokens in one pass and gives words their meaning. `scan_date_text` hands
 * runs of digits to `scan_number`, measures words with `word_length` and looks them up, and takes
 * punctuation one character at a time. `look_up_date_word` lowers the word, then tries the table
 * as it stands, three-letter names and plural units in turn. A word it does not know still becomes
 * a token, marked WORD_UNKNOWN; an unusable character ends the scan with null.
 */
#include "filetests/datescan.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "text/xalloc.h"

namespace {

// `name` must be in lower case, because the input is lowered and then compared with strcmp.
struct VocabularyEntry {
    const char *name;
    DateWord word;
};

// REL_DAY is mere filler in this and the other helpers that do not build a unit.
constexpr DateWord month(int n) {
    return {WORD_MONTH, n, REL_DAY};
}
constexpr DateWord weekday(int n) {
    return {WORD_WEEKDAY, n, REL_DAY};
}
constexpr DateWord unit(RelativeUnit u, int multiplier) {
    return {WORD_UNIT, multiplier, u};
}
constexpr DateWord relday(int days) {
    return {WORD_RELDAY, days, REL_DAY};
}
constexpr DateWord ordinal(int n) {
    return {WORD_ORDINAL, n, REL_DAY};
}
constexpr DateWord zone(int minutes) {
    return {WORD_ZONE, minutes, REL_DAY};
}
// A daylight-saving name is listed with its standard time's offset.
constexpr DateWord daylight_zone(int standard_minutes) {
    // Summer time is an hour ahead: "nzdt" is 720 + 60 = 780 and "ndt" is -210 + 60 = -150.
    return {WORD_ZONE, standard_minutes + 60, REL_DAY};
}

// "second" is a unit here, so the ordinals skip from "first" to "third". "sept", "tues" and
// "thurs" need entries of their own because `find_abbreviation` takes exactly three letters.
const VocabularyEntry vocabulary[] = {
    {"am", {WORD_MERIDIAN, 0, REL_DAY}},
    {"pm", {WORD_MERIDIAN, 12, REL_DAY}},

    {"january", month(1)},
    {"february", month(2)},
    {"march", month(3)},
    {"april", month(4)},
    {"may", month(5)},
    {"june", month(6)},
    {"july", month(7)},
    {"august", month(8)},
    {"september", month(9)},
    {"sept", month(9)},
    {"october", month(10)},
    {"november", month(11)},
    {"december", month(12)},

    {"sunday", weekday(0)},
    {"monday", weekday(1)},
    {"tuesday", weekday(2)},
    {"tues", weekday(2)},
    {"wednesday", weekday(3)},
    {"wednes", weekday(3)},
    {"thursday", weekday(4)},
    {"thur", weekday(4)},
    {"thurs", weekday(4)},
    {"friday", weekday(5)},
    {"saturday", weekday(6)},

    {"year", unit(REL_YEAR, 1)},
    {"month", unit(REL_MONTH, 1)},
    {"fortnight", unit(REL_DAY, 14)},
    {"week", unit(REL_DAY, 7)},
    {"day", unit(REL_DAY, 1)},
    {"hour", unit(REL_HOUR, 1)},
    {"minute", unit(REL_MINUTE, 1)},
    {"min", unit(REL_MINUTE, 1)},
    {"second", unit(REL_SECOND, 1)},
    {"sec", unit(REL_SECOND, 1)},

    {"tomorrow", relday(1)},
    {"yesterday", relday(-1)},
    {"today", relday(0)},
    {"now", relday(0)},

    {"last", ordinal(-1)},
    {"this", ordinal(0)},
    {"next", ordinal(1)},
    {"first", ordinal(1)},
    {"third", ordinal(3)},
    {"fourth", ordinal(4)},
    {"fifth", ordinal(5)},
    {"sixth", ordinal(6)},
    {"seventh", ordinal(7)},
    {"eighth", ordinal(8)},
    {"ninth", ordinal(9)},
    {"tenth", ordinal(10)},
    {"eleventh", ordinal(11)},
    {"twelfth", ordinal(12)},

    {"ago", {WORD_AGO, 0, REL_DAY}},

    {"st", {WORD_ORDINAL_SUFFIX, 0, REL_DAY}},
    {"nd", {WORD_ORDINAL_SUFFIX, 0, REL_DAY}},
    {"rd", {WORD_ORDINAL_SUFFIX, 0, REL_DAY}},
    {"th", {WORD_ORDINAL_SUFFIX, 0, REL_DAY}},

    {"gmt", zone(0)},
    {"ut", zone(0)},
    {"utc", zone(0)},
    {"wet", zone(0)},
    {"west", daylight_zone(0)},
    {"bst", daylight_zone(0)},
    {"art", zone(-180)},
    {"brt", zone(-180)},
    {"brst", daylight_zone(-180)},
    {"nst", zone(-210)},
    {"ndt", daylight_zone(-210)},
    {"ast", zone(-240)},
    {"adt", daylight_zone(-240)},
    {"clt", zone(-240)},
    {"clst", daylight_zone(-240)},
    {"est", zone(-300)},
    {"edt", daylight_zone(-300)},
    {"cst", zone(-360)},
    {"cdt", daylight_zone(-360)},
    {"mst", zone(-420)},
    {"mdt", daylight_zone(-420)},
    {"pst", zone(-480)},
    {"pdt", daylight_zone(-480)},
    {"akst", zone(-540)},
    {"akdt", daylight_zone(-540)},
    {"hst", zone(-600)},
    {"hast", zone(-600)},
    {"hadt", daylight_zone(-600)},
    {"sst", zone(-720)},
    {"wat", zone(60)},
    {"cet", zone(60)},
    {"cest", daylight_zone(60)},
    {"met", zone(60)},
    {"mez", zone(60)},
    {"mest", daylight_zone(60)},
    {"mesz", daylight_zone(60)},
    {"eet", zone(120)},
    {"eest", daylight_zone(120)},
    {"cat", zone(120)},
    {"sast", zone(120)},
    {"eat", zone(180)},
    {"msk", zone(180)},
    {"msd", daylight_zone(180)},
    {"ist", zone(330)},
    {"sgt", zone(480)},
    {"kst", zone(540)},
    {"jst", zone(540)},
    {"gst", zone(600)},
    {"nzst", zone(720)},
    {"nzdt", daylight_zone(720)},
};

// The military letters, A to Z without J, in minutes.
const int letter_zones[26] = {-60, -120, -180, -240, -300, -360, -420, -480, -540,
                              0,   -600, -660, -720, 60,   120,  180,  240,  300,
                              360, 420,  480,  540,  600,  660,  720,  0};

// Also sets the size of the stack buffers below, so a longer vocabulary name, plural "s" included,
// means raising it.
constexpr size_t longest_word = 16;

const DateWord unknown_word = {WORD_UNKNOWN, 0, REL_DAY};

DateWord find_exact(const char *lower) {
    for (const VocabularyEntry &entry : vocabulary)
        if (strcmp(entry.name, lower) == 0)
            return entry.word;
    return unknown_word;
}

// Month and weekday names may be cut to their first three letters.
DateWord find_abbreviation(const char *lower) {
    if (strlen(lower) != 3)
        return unknown_word;
    for (const VocabularyEntry &entry : vocabulary) {
        const WordClass c = entry.word.word_class;
        // The class test keeps other entries from being shortened: "hou" is not an hour, nor "yes"
        // yesterday.
        if ((c == WORD_MONTH || c == WORD_WEEKDAY) && strncmp(entry.name, lower, 3) == 0)
            return entry.word;
    }
    return unknown_word;
}

// "days", "mins": a unit in the plural.
DateWord find_plural_unit(char *lower) {
    const size_t n = strlen(lower);
    if (n < 2 || lower[n - 1] != 's')
        return unknown_word;
    // Cuts the "s" in the caller's buffer for the search and puts it back afterwards.
    lower[n - 1] = '\0';
    DateWord word = find_exact(lower);
    lower[n - 1] = 's';
    // "mondays" does find "monday", but a weekday has no plural here, so it stays unknown.
    return word.word_class == WORD_UNIT ? word : unknown_word;
}

// "a.m.", "p.m": the meridians with dots.
DateWord find_dotted(const char *lower) {
    // Large enough because `look_up_date_word` has already refused anything over `longest_word`.
    char bare[longest_word + 1];
    size_t n = 0;
    for (const char *p = lower; *p != '\0'; ++p)
        if (*p != '.')
            bare[n++] = *p;
    bare[n] = '\0';
    DateWord word = find_exact(bare);
    // Dots are for meridians alone: "u.t." becomes "ut", which is a zone, and is refused.
    return word.word_class == WORD_MERIDIAN ? word : unknown_word;
}

bool is_letter(char c) {
    // isalpha needs the cast, as a negative char is outside its range. The second test keeps to
    // ASCII in any locale, so the bytes of "ä" are not letters.
    return isalpha(static_cast<unsigned char>(c)) && (c & 0x80) == 0;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

DateWord look_up_date_word(const char *text, size_t length) {
    if (length == 0 || length > longest_word)
        return unknown_word;
    char lower[longest_word + 1];
    for (size_t i = 0; i < length; ++i)
        lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    lower[length] = '\0';
    if (memchr(lower, '.', length) != nullptr)
        return find_dotted(lower);
    if (length == 1) {
        if (lower[0] == 'j')
            return unknown_word;
        // Needs an ASCII letter to stay inside the table; `scan_date_text` passes a single
        // character only after `is_letter` accepted it. "n" is index 13, giving 60.
        return zone(letter_zones[lower[0] - 'a']);
    }
    // Whole names go first, so "sec" and "mst" are settled before any shortening is tried.
    DateWord word = find_exact(lower);
    if (word.word_class == WORD_UNKNOWN)
        word = find_abbreviation(lower);
    if (word.word_class == WORD_UNKNOWN)
        word = find_plural_unit(lower);
    return word;
}

// Letters, and after a single letter the dotted form "a.m." (but not "T.").
static size_t word_length(const char *p) {
    size_t n = 0;
    while (is_letter(p[n]))
        ++n;
    // "p.m" gives 3 and "p.m." gives 4, while "T." stays 1 and its dot becomes a token. Each test
    // reads one character further only when the one before was not the terminator.
    if (n == 1 && p[1] == '.' && is_letter(p[2]) && !is_letter(p[3])) {
        n = 3;
        if (p[3] == '.')
            n = 4;
    }
    return n;
}

static void scan_number(const char *p, DateToken *token) {
    size_t n = 0;
    uint64_t value = 0;
    bool too_large = false;
    for (; is_digit(p[n]); ++n) {
        const uint64_t digit = static_cast<uint64_t>(p[n] - '0');
        // Tests before multiplying, so `value` cannot wrap: 18446744073709551615 still fits, one
        // more sets `too_large`. The loop runs on to take in the whole run of digits, but `number`
        // then means nothing.
        if (value > (UINT64_MAX - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
    }
    token->kind = TOKEN_NUMBER;
    token->number = value;
    token->too_large = too_large;
    token->length = n;
}

DateToken *scan_date_text(const char *text, size_t *count) {
    // A token covers at least one character, so the text's length plus one for TOKEN_END is enough
    // and the array need not grow.
    const size_t capacity = strlen(text) + 1;
    DateToken *tokens = static_cast<DateToken *>(xreallocarray(nullptr, capacity, sizeof *tokens));
    size_t n = 0;
    // The start of the text counts as a space, so the first token has `space_before` set.
    bool space = true;
    const char *p = text;
    while (*p != '\0') {
        if (isspace(static_cast<unsigned char>(*p))) {
            space = true;
            ++p;
            continue;
        }
        DateToken *token = &tokens[n++];
        *token = DateToken{};
        // Points into the caller's string, which must outlive the tokens.
        token->text = p;
        token->space_before = space;
        space = false;
        if (is_digit(*p)) {
            scan_number(p, token);
        } else if (is_letter(*p)) {
            token->kind = TOKEN_WORD;
            token->length = word_length(p);
            token->word = look_up_date_word(p, token->length);
        } else if (strchr(":/-+,.@", *p) != nullptr) {
            token->kind = TOKEN_CHAR;
            token->ch = *p;
            token->length = 1;
        } else {
            // `*count` is left untouched on this path.
            free(tokens);
            return nullptr;
        }
        p += token->length;
    }
    // The end token records trailing white space and is not counted: "5-Mar-2024" gives a count of
    // 5, with TOKEN_END at index 5.
    tokens[n] = DateToken{};
    tokens[n].kind = TOKEN_END;
    tokens[n].text = p;
    tokens[n].space_before = space;
    *count = n;
    return tokens;
}
