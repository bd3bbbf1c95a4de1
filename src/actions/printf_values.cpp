/*
 * Turns file metadata into output text: rounded block counts, signed numbers, the mode column and
 * local times with nanosecond fractions. Number texts are built backwards in a buffer the caller
 * owns, so the returned pointer lies inside that buffer. Time texts are allocated and must be
 * freed by the caller. A time letter goes through strftime, and when it carries a fraction a
 * second expansion with shifted seconds shows where to splice the fraction in. Times that
 * localtime_r cannot convert fall back to seconds since the epoch.
 */
#include "actions/printf_values.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "text/xalloc.h"

namespace {

// Writes the digits from the last to the first and returns where they begin. A 128-bit value has
// at most 39 digits, so at least one byte stays free in front for the sign that signed_number_text
// adds.
char *decimal_at_end(unsigned __int128 n, char buffer[NUMBER_TEXT_SIZE]) {
    char *p = buffer + NUMBER_TEXT_SIZE - 1;
    *p = '\0';
    // The body runs once even for 0, which gives "0" instead of an empty text.
    do {
        *--p = static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    } while (n != 0);
    return p;
}

char permission(mode_t mode, mode_t bit, char letter) {
    return (mode & bit) ? letter : '-';
}

// The execute position: `special` set shows `set_letter` when executable and its
// upper-case form when not.
char execute_position(mode_t mode, mode_t exec_bit, mode_t special, char set_letter) {
    if (mode & special)
        return (mode & exec_bit) ? set_letter : static_cast<char>(set_letter - 'a' + 'A');
    return (mode & exec_bit) ? 'x' : '-';
}

char type_character(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return '-';
    case S_IFDIR:
        return 'd';
    case S_IFLNK:
        return 'l';
    case S_IFCHR:
        return 'c';
    case S_IFBLK:
        return 'b';
    case S_IFIFO:
        return 'p';
    case S_IFSOCK:
        return 's';
    default:
        return '?';
    }
}

// Ten fraction digits after a point: the nanoseconds and a 0.
void fraction_text(long nanoseconds, char out[32]) {
    // The zero padding keeps the place value: 5 nanoseconds gives ".0000000050".
    snprintf(out, 32, ".%09ld0", nanoseconds);
}

// strchr also matches the terminating NUL of its string, so a zero letter has to be ruled out
// first.
bool letter_carries_fraction(char letter) {
    return letter != '\0' && strchr("@STX+", letter) != nullptr;
}

// Seconds since the epoch, with the fraction when `with_fraction`. A negative time
// with nanoseconds lies between two whole seconds: -2 s + 0.5 s is -1.5 s.
char *epoch_seconds_text(time_t seconds, long nanoseconds, bool with_fraction) {
    char digits[NUMBER_TEXT_SIZE];
    char fraction[32] = "";
    bool negative = seconds < 0;
    // Widened before it is negated, because the most negative time_t has no positive counterpart
    // in its own type.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-static_cast<__int128>(seconds)) : seconds;
    if (with_fraction) {
        // For -2 s and 500000000 ns the magnitude drops from 2 to 1 and the nanoseconds become
        // 1000000000 - 500000000, giving "-1.5000000000". With -1 s the magnitude becomes 0, so
        // the sign has to be kept apart from it: "-0.5000000000".
        if (negative && nanoseconds > 0) {
            magnitude -= 1;
            nanoseconds = 1000000000L - nanoseconds;
            negative = magnitude != 0 || nanoseconds != 0;
        }
        fraction_text(nanoseconds, fraction);
    }
    const char *number = decimal_at_end(magnitude, digits);
    const size_t length = (negative ? 1 : 0) + strlen(number) + strlen(fraction) + 1;
    char *text = static_cast<char *>(xmalloc(length));
    snprintf(text, length, "%s%s%s", negative ? "-" : "", number, fraction);
    return text;
}

// strftime of "_" and `format`, so that an empty expansion is told apart from a
// buffer too small; the result without the "_".
char *expand_time(const char *format, const struct tm *tm) {
    const size_t format_length = strlen(format);
    char *underscored = static_cast<char *>(xmalloc(format_length + 2));
    underscored[0] = '_';
    memcpy(underscored + 1, format, format_length + 1);

    size_t size = 64;
    char *buffer = nullptr;
    for (;;) {
        buffer = static_cast<char *>(xrealloc(buffer, size));
        const size_t n = strftime(buffer, size, underscored, tm);
        if (n != 0) {
            // n counts the "_" but not the NUL, so n bytes starting at the second one are exactly
            // the wanted text and its NUL.
            memmove(buffer, buffer + 1, n); // with the NUL
            break;
        }
        // Tested before the buffer grows, so the loop ends even if strftime keeps returning 0; the
        // result is then an empty text.
        if (size >= (1u << 20)) { // no three-letter format expands this far
            buffer[0] = '\0';
            break;
        }
        size += size / 2;
    }
    free(underscored);
    return buffer;
}

// Where the fraction goes in the expansion `text` of a time: right after the
// seconds' two digits, found as the only two (adjacent) characters that change
// when the seconds move by 11 (`moved` is that expansion). -1 when not found.
ptrdiff_t seconds_position(const char *text, const char *moved) {
    const size_t length = strlen(text);
    if (strlen(moved) != length)
        return -1;
    ptrdiff_t first = -1, last = -1;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == moved[i])
            continue;
        if (moved[i] < '0' || moved[i] > '9')
            return -1;
        if (first < 0)
            first = static_cast<ptrdiff_t>(i);
        else if (last + 1 != static_cast<ptrdiff_t>(i))
            return -1; // not contiguous
        last = static_cast<ptrdiff_t>(i);
    }
    if (first < 0 || last - first != 1)
        return -1;
    // A further digit means the changed pair is part of a longer number, where a point would split
    // it.
    const char after = text[last + 1];
    if (after >= '0' && after <= '9')
        return -1;
    return last + 1;
}

} // namespace

const char *block_count(uintmax_t n, int from_unit, int to_unit, char buffer[NUMBER_TEXT_SIZE]) {
    // The product is taken in 128 bits because n * from_unit can exceed 64. 3 blocks of 512 in
    // units of 1024 are 1536 bytes: quotient 1, remainder 512, so "2". to_unit must not be 0.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(n) * from_unit;
    const unsigned __int128 units = to_unit;
    return decimal_at_end(bytes / units + (bytes % units != 0 ? 1 : 0), buffer);
}

const char *signed_number_text(intmax_t n, char buffer[NUMBER_TEXT_SIZE]) {
    if (n >= 0)
        return decimal_at_end(static_cast<unsigned __int128>(n), buffer);
    // The 128-bit negation also covers INTMAX_MIN.
    char *p = decimal_at_end(static_cast<unsigned __int128>(-static_cast<__int128>(n)), buffer);
    *--p = '-';
    return p;
}

void mode_string(mode_t mode, char out[11]) {
    out[0] = type_character(mode);
    out[1] = permission(mode, S_IRUSR, 'r');
    out[2] = permission(mode, S_IWUSR, 'w');
    // The special bits have no column of their own and change the execute letter: 04755 gives
    // "rws" for the owner, 04644 gives "rwS".
    out[3] = execute_position(mode, S_IXUSR, S_ISUID, 's');
    out[4] = permission(mode, S_IRGRP, 'r');
    out[5] = permission(mode, S_IWGRP, 'w');
    out[6] = execute_position(mode, S_IXGRP, S_ISGID, 's');
    out[7] = permission(mode, S_IROTH, 'r');
    out[8] = permission(mode, S_IWOTH, 'w');
    out[9] = execute_position(mode, S_IXOTH, S_ISVTX, 't');
    out[10] = '\0';
}

char *format_time_letter(time_t seconds, long nanoseconds, char letter) {
    const bool with_fraction = letter_carries_fraction(letter);
    struct tm tm;
    // On a failed conversion the letter still decides about the fraction: Y gives bare seconds, S
    // gives seconds and ten digits.
    if (letter == '@' || localtime_r(&seconds, &tm) == nullptr)
        return epoch_seconds_text(seconds, nanoseconds, with_fraction);

    char format[3] = {'%', letter, '\0'};
    const char *strftime_format = letter == '+' ? "%F+%T" : format;
    char *text = expand_time(strftime_format, &tm);
    if (!with_fraction)
        return text;

    struct tm moved_tm = tm;
    // Moving by 11 changes both digits and stays within a minute: 5 becomes 16, 20 becomes 09. The
    // other fields are left alone and not normalized, so only the seconds can differ between the
    // two texts.
    moved_tm.tm_sec += moved_tm.tm_sec >= 11 ? -11 : 11;
    char *moved = expand_time(strftime_format, &moved_tm);
    const ptrdiff_t at = seconds_position(text, moved);
    free(moved);
    // A text whose seconds cannot be located is returned without a fraction.
    if (at < 0)
        return text;

    char fraction[32];
    fraction_text(nanoseconds, fraction);
    const size_t length = strlen(text), fraction_length = strlen(fraction);
    char *result = static_cast<char *>(xmalloc(length + fraction_length + 1));
    memcpy(result, text, static_cast<size_t>(at));
    memcpy(result + at, fraction, fraction_length);
    // The count includes the NUL. For "22:13:20" the position is 8, so only the NUL follows the
    // fraction; a text with something after the seconds keeps it behind the fraction.
    memcpy(result + at + fraction_length, text + at, length - static_cast<size_t>(at) + 1);
    free(text);
    return result;
}

char *format_ctime_style(time_t seconds, long nanoseconds) {
    static const char weekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm;
    if (localtime_r(&seconds, &tm) == nullptr)
        return format_time_letter(seconds, nanoseconds, '@');
    char *text = static_cast<char *>(xmalloc(1024));
    // The names come from the tables, so the text does not vary with the locale as strftime's
    // would. The year is widened before 1900 is added, since tm_year can be close to the top of
    // int.
    snprintf(text, 1024, "%s %s %2d %02d:%02d:%02d.%09ld0 %04lld", weekdays[tm.tm_wday % 7],
             months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanoseconds,
             static_cast<long long>(tm.tm_year) + 1900);
    return text;
}
