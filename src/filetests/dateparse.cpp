// A date string is a sequence of items, each recognised by the shape of its
// first tokens: a calendar date, a time of day (with an optional numeric
// offset), a zone, a weekday, relative items, or a lone year. Each kind of
// absolute item may appear once; relative items add up. The items then fill in
// a wall-clock reading that starts from "now" in the zone the string is read in.
#include "filetests/dateparse.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filetests/datescan.h"
#include "filetests/zonetime.h"
#include "text/xalloc.h"

namespace {

// Larger years do not fit the C library's broken-down time.
constexpr int64_t year_limit = 1000000000;

struct DateItems {
    int items_seen;

    bool have_date;
    bool have_year;
    int64_t year;
    int month;
    int day;

    bool have_time;
    int hour;
    int minute;
    int second;
    long nanoseconds;

    bool have_zone;
    long zone_offset; // seconds east of universal time

    bool have_weekday;
    int weekday;
    bool ordinal_given;
    int ordinal;

    // Relative items since the last "ago", and those before it.
    int64_t pending[REL_UNITS];
    bool have_pending;
    int64_t relative[REL_UNITS];
};

bool is_char(const DateToken &t, char c) {
    return t.kind == TOKEN_CHAR && t.ch == c;
}
bool is_sign(const DateToken &t) {
    return is_char(t, '+') || is_char(t, '-');
}
bool is_number(const DateToken &t) {
    return t.kind == TOKEN_NUMBER && !t.too_large;
}
bool is_word(const DateToken &t, WordClass c) {
    return t.kind == TOKEN_WORD && t.word.word_class == c;
}
bool glued(const DateToken &t) {
    return !t.space_before;
}
bool glued_char(const DateToken &t, char c) {
    return glued(t) && is_char(t, c);
}
bool glued_number(const DateToken &t) {
    return glued(t) && is_number(t);
}

// Two-digit years: 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068.
bool year_of(const DateToken &t, int64_t *year) {
    if (t.number > static_cast<uint64_t>(year_limit))
        return false;
    *year = static_cast<int64_t>(t.number);
    if (t.length <= 2)
        *year += *year < 69 ? 2000 : 1900;
    return true;
}

bool set_date(DateItems *items, bool year_given, int64_t year, uint64_t month, uint64_t day) {
    if (items->have_date || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    items->have_date = true;
    items->have_year = year_given;
    items->year = year;
    items->month = static_cast<int>(month);
    items->day = static_cast<int>(day);
    return true;
}

// A zone is less than a day from universal time (a zone word with an offset
// from it, "NZDT+11", could reach further).
bool set_zone(DateItems *items, long offset) {
    if (items->have_zone || offset <= -86400 || offset >= 86400)
        return false;
    items->have_zone = true;
    items->zone_offset = offset;
    return true;
}

long fraction_nanoseconds(const DateToken &t) {
    long ns = 0;
    for (size_t i = 0; i < 9; ++i)
        ns = ns * 10 + (i < t.length ? t.text[i] - '0' : 0);
    return ns;
}

// +HH, +HHMM, +HH:MM (or with -), unless the number is a count of a relative
// unit ("-2 days"). Returns the tokens used, 0 when there is no offset here.
size_t parse_numeric_offset(const DateToken *t, long *offset) {
    if (!is_sign(t[0]) || !glued_number(t[1]))
        return 0;
    uint64_t hours, minutes = 0;
    size_t used = 2;
    if (t[1].length == 4) {
        hours = t[1].number / 100;
        minutes = t[1].number % 100;
    } else if (t[1].length <= 2) {
        hours = t[1].number;
        if (glued_char(t[2], ':') && glued_number(t[3]) && t[3].length == 2) {
            minutes = t[3].number;
            used = 4;
        }
    } else {
        return 0;
    }
    // RFC 3339 offsets run from -23:59 to +23:59.
    if (is_word(t[used], WORD_UNIT) || hours > 23 || minutes > 59)
        return 0;
    const long seconds = static_cast<long>(hours * 3600 + minutes * 60);
    *offset = is_char(t[0], '-') ? -seconds : seconds;
    return used;
}

// H:MM, H:MM:SS, H:MM:SS.FRACTION, each with an optional meridian; H with a
// meridian; then an optional numeric offset.
size_t parse_time(const DateToken *t, DateItems *items) {
    if (items->have_time || t[0].length > 2)
        return 0;
    uint64_t hour = t[0].number, minute = 0, second = 0;
    long ns = 0;
    size_t i = 1;
    const bool colon = glued_char(t[1], ':') && glued_number(t[2]) && t[2].length == 2;
    if (colon) {
        minute = t[2].number;
        i = 3;
        if (glued_char(t[3], ':') && glued_number(t[4]) && t[4].length == 2) {
            second = t[4].number;
            i = 5;
            if ((glued_char(t[5], '.') || glued_char(t[5], ',')) && glued(t[6]) &&
                t[6].kind == TOKEN_NUMBER) {
                ns = fraction_nanoseconds(t[6]);
                i = 7;
            }
        }
    }
    if (is_word(t[i], WORD_MERIDIAN)) {
        if (hour < 1 || hour > 12)
            return 0;
        hour = hour % 12 + static_cast<uint64_t>(t[i].word.value);
        ++i;
    } else if (!colon || hour > 23) {
        return 0;
    }
    if (minute > 59 || second > 59)
        return 0;
    items->have_time = true;
    items->hour = static_cast<int>(hour);
    items->minute = static_cast<int>(minute);
    items->second = static_cast<int>(second);
    items->nanoseconds = ns;
    long offset;
    if (const size_t used = parse_numeric_offset(t + i, &offset); used != 0) {
        if (!set_zone(items, offset))
            return 0;
        i += used;
    }
    return i;
}

// YYYY-MM-DD, optionally followed by T and a time of day.
size_t parse_iso_date(const DateToken *t, DateItems *items) {
    int64_t year;
    if (t[0].length < 4 || !year_of(t[0], &year) ||
        !set_date(items, true, year, t[2].number, t[4].number))
        return 0;
    const DateToken &separator = t[5];
    if (separator.kind == TOKEN_WORD && separator.length == 1 && glued(separator) &&
        tolower(static_cast<unsigned char>(separator.text[0])) == 't') {
        const size_t used = glued_number(t[6]) ? parse_time(t + 6, items) : 0;
        return used == 0 ? 0 : 6 + used;
    }
    return 5;
}

// DD-Mon-YYYY.
size_t parse_day_month_dashed(const DateToken *t, DateItems *items) {
    int64_t year;
    if (!year_of(t[4], &year) ||
        !set_date(items, true, year, static_cast<uint64_t>(t[2].word.value), t[0].number))
        return 0;
    return 5;
}

// YYYY/MM/DD, MM/DD/YY(YY), MM/DD.
size_t parse_slashed_date(const DateToken *t, DateItems *items) {
    const bool three = glued_char(t[3], '/') && glued_number(t[4]);
    int64_t year = 0;
    if (t[0].length >= 4) {
        if (!three || !year_of(t[0], &year) ||
            !set_date(items, true, year, t[2].number, t[4].number))
            return 0;
        return 5;
    }
    if (three && !year_of(t[4], &year))
        return 0;
    if (!set_date(items, three, year, t[0].number, t[2].number))
        return 0;
    return three ? 5 : 3;
}

// DD.MM.YYYY.
size_t parse_dotted_date(const DateToken *t, DateItems *items) {
    int64_t year;
    if (!glued_char(t[3], '.') || !glued_number(t[4]) || !year_of(t[4], &year) ||
        !set_date(items, true, year, t[2].number, t[0].number))
        return 0;
    return 5;
}

// A year after a day and month name: two digits, or four or more, and not the
// hour of a time ("March 5 2024" and "March 5 99", but "March 5 10:30").
bool is_trailing_year(const DateToken *t) {
    return is_number(t[0]) && (t[0].length == 2 || t[0].length >= 4) && !is_char(t[1], ':') &&
           !is_word(t[1], WORD_MERIDIAN) && !is_word(t[1], WORD_UNIT);
}

size_t skip_day_suffix(const DateToken *t) {
    return glued(t[0]) && is_word(t[0], WORD_ORDINAL_SUFFIX) ? 1 : 0;
}

// The optional ", YYYY" after a day and a month name.
size_t parse_trailing_year(const DateToken *t, bool *given, int64_t *year) {
    size_t i = is_char(t[0], ',') ? 1 : 0;
    *given = is_trailing_year(t + i);
    if (!*given)
        return 0;
    if (!year_of(t[i], year))
        return SIZE_MAX;
    return i + 1;
}

// Month DD[th][,] [YYYY], or Month YYYY (its first day).
size_t parse_month_first(const DateToken *t, DateItems *items) {
    const uint64_t month = static_cast<uint64_t>(t[0].word.value);
    if (!is_number(t[1]))
        return 0;
    int64_t year = 0;
    if (t[1].length >= 4) {
        if (!year_of(t[1], &year) || !set_date(items, true, year, month, 1))
            return 0;
        return 2;
    }
    if (t[1].length > 2)
        return 0;
    size_t i = 2 + skip_day_suffix(t + 2);
    bool year_given;
    const size_t used = parse_trailing_year(t + i, &year_given, &year);
    if (used == SIZE_MAX || !set_date(items, year_given, year, month, t[1].number))
        return 0;
    return i + used;
}

// DD[th] Month [YYYY].
size_t parse_day_first(const DateToken *t, DateItems *items) {
    size_t i = 1 + skip_day_suffix(t + 1);
    if (t[0].length > 2 || !is_word(t[i], WORD_MONTH))
        return 0;
    const uint64_t month = static_cast<uint64_t>(t[i].word.value);
    ++i;
    int64_t year = 0;
    bool year_given;
    const size_t used = parse_trailing_year(t + i, &year_given, &year);
    if (used == SIZE_MAX || !set_date(items, year_given, year, month, t[0].number))
        return 0;
    return i + used;
}

size_t parse_weekday(const DateToken *t, DateItems *items, bool ordinal_given, int ordinal) {
    if (items->have_weekday)
        return 0;
    items->have_weekday = true;
    items->weekday = t[0].word.value;
    items->ordinal_given = ordinal_given;
    items->ordinal = ordinal;
    return is_char(t[1], ',') ? 2 : 1;
}

bool add_relative(DateItems *items, RelativeUnit unit, int64_t count, int64_t multiplier) {
    int64_t amount;
    if (__builtin_mul_overflow(count, multiplier, &amount) ||
        __builtin_add_overflow(items->pending[unit], amount, &items->pending[unit]))
        return false;
    items->have_pending = true;
    return true;
}

bool add_unit(DateItems *items, const DateToken &unit_word, int64_t count) {
    return add_relative(items, unit_word.word.unit, count, unit_word.word.value);
}

// Moves the relative items since the previous "ago" into the total, turned
// around by a following "ago" (`sign` -1).
bool settle_pending(DateItems *items, int64_t sign) {
    for (int u = 0; u < REL_UNITS; ++u) {
        if (__builtin_add_overflow(items->relative[u], sign * items->pending[u],
                                   &items->relative[u]))
            return false;
        items->pending[u] = 0;
    }
    items->have_pending = false;
    return true;
}

// "ago" needs relative items before it.
bool apply_ago(DateItems *items) {
    return items->have_pending && settle_pending(items, -1);
}

// [+|-] N unit.
size_t parse_signed_relative(const DateToken *t, DateItems *items) {
    const size_t n = is_sign(t[0]) ? 1 : 0;
    if (!is_number(t[n]) || !is_word(t[n + 1], WORD_UNIT) ||
        t[n].number > static_cast<uint64_t>(INT64_MAX))
        return 0;
    const int64_t count = static_cast<int64_t>(t[n].number);
    if (!add_unit(items, t[n + 1], is_char(t[0], '-') ? -count : count))
        return 0;
    return n + 2;
}

// A zone word, optionally followed directly by an offset from it ("UTC+2").
size_t parse_zone_word(const DateToken *t, DateItems *items) {
    long offset = t[0].word.value * 60L;
    long extra = 0;
    size_t used = glued(t[1]) ? parse_numeric_offset(t + 1, &extra) : 0;
    if (!set_zone(items, offset + extra))
        return 0;
    return 1 + used;
}

size_t parse_word_item(const DateToken *t, DateItems *items) {
    switch (t[0].word.word_class) {
    case WORD_MONTH:
        return parse_month_first(t, items);
    case WORD_WEEKDAY:
        return parse_weekday(t, items, false, 0);
    case WORD_ORDINAL:
        if (is_word(t[1], WORD_WEEKDAY))
            return parse_weekday(t + 1, items, true, t[0].word.value) == 0 ? 0 : 2;
        if (is_word(t[1], WORD_UNIT))
            return add_unit(items, t[1], t[0].word.value) ? 2 : 0;
        return 0;
    case WORD_UNIT:
        return add_unit(items, t[0], 1) ? 1 : 0;
    case WORD_RELDAY:
        return add_relative(items, REL_DAY, t[0].word.value, 1) ? 1 : 0;
    case WORD_AGO:
        return apply_ago(items) ? 1 : 0;
    case WORD_ZONE:
        return parse_zone_word(t, items);
    default:
        return 0;
    }
}

// A number on its own: the year of a date given without one ("Tue Mar 5
// 14:30:00 2024"), or YYYYMMDD.
size_t parse_lone_number(const DateToken *t, DateItems *items) {
    if (items->have_date && !items->have_year && t[0].length == 4) {
        items->have_year = true;
        items->year = static_cast<int64_t>(t[0].number);
        return 1;
    }
    if (t[0].length == 8) {
        const uint64_t n = t[0].number;
        return set_date(items, true, static_cast<int64_t>(n / 10000), n / 100 % 100, n % 100) ? 1
                                                                                              : 0;
    }
    return 0;
}

size_t parse_number_item(const DateToken *t, DateItems *items) {
    if (glued_char(t[1], ':') || is_word(t[1], WORD_MERIDIAN))
        return parse_time(t, items);
    if (glued_char(t[1], '-') && glued_number(t[2]) && glued_char(t[3], '-') && glued_number(t[4]))
        return parse_iso_date(t, items);
    if (glued_char(t[1], '-') && glued(t[2]) && is_word(t[2], WORD_MONTH) &&
        glued_char(t[3], '-') && glued_number(t[4]))
        return parse_day_month_dashed(t, items);
    if (glued_char(t[1], '/') && glued_number(t[2]))
        return parse_slashed_date(t, items);
    if (glued_char(t[1], '.') && glued_number(t[2]))
        return parse_dotted_date(t, items);
    if (is_word(t[1], WORD_MONTH) || (is_word(t[1], WORD_ORDINAL_SUFFIX) && glued(t[1])))
        return parse_day_first(t, items);
    if (is_word(t[1], WORD_UNIT))
        return parse_signed_relative(t, items);
    return parse_lone_number(t, items);
}

// A numeric offset on its own ("Mar 5 2024 +0200"): four digits or HH:MM, so
// that "+5" alone is not taken for one.
size_t parse_standalone_offset(const DateToken *t, DateItems *items) {
    long offset;
    const size_t used = parse_numeric_offset(t, &offset);
    if (used == 0 || (used == 2 && t[1].length != 4) || !set_zone(items, offset))
        return 0;
    return used;
}

size_t parse_item(const DateToken *t, DateItems *items) {
    switch (t[0].kind) {
    case TOKEN_NUMBER:
        return is_number(t[0]) ? parse_number_item(t, items) : 0;
    case TOKEN_WORD:
        return parse_word_item(t, items);
    case TOKEN_CHAR:
        if (!is_sign(t[0]))
            return 0;
        if (const size_t used = parse_standalone_offset(t, items); used != 0)
            return used;
        return parse_signed_relative(t, items);
    default:
        return 0;
    }
}

bool parse_items(const DateToken *tokens, DateItems *items) {
    for (size_t i = 0; tokens[i].kind != TOKEN_END;) {
        if (is_char(tokens[i], ',')) {
            ++i;
            continue;
        }
        const size_t used = parse_item(tokens + i, items);
        if (used == 0)
            return false;
        i += used;
        ++items->items_seen;
    }
    return items->items_seen > 0 && settle_pending(items, 1);
}

// Days to move from weekday `today` to `target`: "friday" and "this friday" are
// today or the coming one, "next friday" the first after today, "third friday"
// the third after today, "last friday" the last before today.
int64_t weekday_shift(int today, int target, bool ordinal_given, int ordinal) {
    const int ahead = (target - today + 7) % 7;
    if (!ordinal_given || ordinal == 0)
        return ahead;
    if (ordinal > 0)
        return (ahead == 0 ? 7 : ahead) + 7 * (ordinal - 1);
    const int behind = (today - target + 7) % 7;
    return -((behind == 0 ? 7 : behind) + 7 * (-ordinal - 1));
}

int64_t floor_div(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Date, weekday and relative years, months and days applied to the reading.
bool move_calendar(const DateItems *items, CivilTime *civil) {
    if (items->have_date) {
        if (items->have_year)
            civil->year = items->year;
        civil->month = items->month;
        civil->day = items->day;
        if (civil->day > days_in_month(civil->year, civil->month))
            return false;
    }
    int64_t day_number = days_from_civil(civil->year, civil->month, civil->day);
    if (items->have_weekday) {
        const int64_t shift = weekday_shift(weekday_from_days(day_number), items->weekday,
                                            items->ordinal_given, items->ordinal);
        if (items->have_date && !items->ordinal_given && shift != 0)
            return false; // "Mon 5 March 2024", but that was a Tuesday
        day_number += shift;
        civil_from_days(day_number, civil);
    }
    // Months first, so that "Jan 31 + 1 month" is February 31, that is March 2 or 3.
    int64_t months = civil->year * 12 + (civil->month - 1);
    int64_t year_months;
    if (__builtin_add_overflow(months, items->relative[REL_MONTH], &months) ||
        __builtin_mul_overflow(items->relative[REL_YEAR], int64_t{12}, &year_months) ||
        __builtin_add_overflow(months, year_months, &months))
        return false;
    const int64_t year = floor_div(months, 12);
    if (year < -year_limit || year > year_limit)
        return false;
    const int month = static_cast<int>(months - year * 12 + 1);
    const int64_t day_limit = 400 * year_limit;
    if (items->relative[REL_DAY] < -day_limit || items->relative[REL_DAY] > day_limit)
        return false;
    day_number = days_from_civil(year, month, civil->day) + items->relative[REL_DAY];
    civil_from_days(day_number, civil);
    return civil->year >= -year_limit && civil->year <= year_limit;
}

bool assemble(const DateItems *items, const struct timespec *now, struct timespec *result) {
    CivilTime civil;
    long now_offset;
    if (items->have_zone) {
        int64_t shifted;
        if (__builtin_add_overflow(static_cast<int64_t>(now->tv_sec), items->zone_offset, &shifted))
            return false;
        civil_from_days(floor_div(shifted, 86400), &civil);
        const int64_t second_of_day = shifted - floor_div(shifted, 86400) * 86400;
        civil.hour = static_cast<int>(second_of_day / 3600);
        civil.minute = static_cast<int>(second_of_day / 60 % 60);
        civil.second = static_cast<int>(second_of_day % 60);
        now_offset = items->zone_offset;
    } else if (!local_civil_time(now->tv_sec, &civil, &now_offset)) {
        return false;
    }

    const bool absolute = items->have_date || items->have_time || items->have_weekday;
    const bool moves_calendar = absolute || items->relative[REL_YEAR] != 0 ||
                                items->relative[REL_MONTH] != 0 || items->relative[REL_DAY] != 0;
    int64_t seconds = now->tv_sec;
    long ns = now->tv_nsec;
    if (moves_calendar) {
        if (items->have_time) {
            civil.hour = items->hour;
            civil.minute = items->minute;
            civil.second = items->second;
            ns = items->nanoseconds;
        } else if (absolute) {
            civil.hour = civil.minute = civil.second = 0;
            ns = 0;
        }
        if (!move_calendar(items, &civil))
            return false;
        if (items->have_zone) {
            seconds = seconds_from_civil(&civil) - items->zone_offset;
        } else {
            time_t t;
            if (!local_instant(&civil, absolute ? NO_PREFERRED_OFFSET : now_offset, &t))
                return false;
            seconds = t;
        }
    }
    const int64_t *rel = items->relative;
    int64_t elapsed, part;
    if (__builtin_mul_overflow(rel[REL_HOUR], int64_t{3600}, &elapsed) ||
        __builtin_mul_overflow(rel[REL_MINUTE], int64_t{60}, &part) ||
        __builtin_add_overflow(elapsed, part, &elapsed) ||
        __builtin_add_overflow(elapsed, rel[REL_SECOND], &elapsed) ||
        __builtin_add_overflow(seconds, elapsed, &seconds))
        return false;
    result->tv_sec = static_cast<time_t>(seconds);
    result->tv_nsec = ns;
    return true;
}

// @SECONDS[.FRACTION], the whole string: an instant counted from the epoch.
bool parse_epoch_seconds(const DateToken *t, struct timespec *result) {
    size_t i = 1;
    const bool negative = glued_char(t[i], '-');
    if (negative || glued_char(t[i], '+'))
        ++i;
    if (!glued_number(t[i]) || t[i].number > static_cast<uint64_t>(INT64_MAX) - 1)
        return false;
    int64_t seconds = static_cast<int64_t>(t[i].number);
    long ns = 0;
    ++i;
    if (glued_char(t[i], '.') && glued(t[i + 1]) && t[i + 1].kind == TOKEN_NUMBER) {
        ns = fraction_nanoseconds(t[i + 1]);
        i += 2;
    }
    if (t[i].kind != TOKEN_END)
        return false;
    if (negative) {
        seconds = -seconds;
        if (ns != 0) {
            seconds -= 1;
            ns = 1000000000 - ns;
        }
    }
    result->tv_sec = static_cast<time_t>(seconds);
    result->tv_nsec = ns;
    return true;
}

// A leading TZ="NAME" (with \" and \\ inside the quotes): the zone's name in
// `name`, and the rest of the text in *rest. False when it has no closing quote.
bool split_zone_prefix(const char *text, char **name, const char **rest) {
    *name = nullptr;
    *rest = text;
    while (isspace(static_cast<unsigned char>(**rest)))
        ++*rest;
    if (strncmp(*rest, "TZ=\"", 4) != 0)
        return true;
    const char *p = *rest + 4;
    char *out = static_cast<char *>(xmalloc(strlen(p) + 1));
    size_t n = 0;
    for (; *p != '"'; ++p) {
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
            ++p;
        if (*p == '\0') {
            free(out);
            return false;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
    *name = out;
    *rest = p + 1;
    return true;
}

bool parse_in_current_zone(struct timespec *result, const char *text, const struct timespec *now) {
    size_t count;
    DateToken *tokens = scan_date_text(text, &count);
    if (tokens == nullptr)
        return false;
    bool ok;
    if (count > 0 && is_char(tokens[0], '@')) {
        ok = parse_epoch_seconds(tokens, result);
    } else {
        DateItems items{};
        ok = parse_items(tokens, &items) && assemble(&items, now, result);
    }
    free(tokens);
    return ok;
}

} // namespace

bool parse_date_text(struct timespec *result, const char *text, const struct timespec *now) {
    char *zone_name;
    const char *rest;
    if (!split_zone_prefix(text, &zone_name, &rest))
        return false;
    if (zone_name == nullptr)
        return parse_in_current_zone(result, rest, now);
    bool ok = false;
    if (zone_name_known(zone_name)) {
        SavedZone saved;
        switch_zone(zone_name, &saved);
        ok = parse_in_current_zone(result, rest, now);
        restore_zone(&saved);
    }
    free(zone_name);
    return ok;
}
