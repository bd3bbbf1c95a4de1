/*
 * Converts between calendar dates, day counts and instants, counting years from March so that the
 * leap day comes last. The calendar functions are pure arithmetic, while the local ones take the
 * offset in force from the C library and so depend on the process-wide TZ. local_instant works
 * backwards from a wall-clock reading by trying nearby offsets and checking each through
 * local_civil_time. switch_zone and restore_zone bracket work done in another zone.
 */
#include "filetests/zonetime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "text/xalloc.h"

int64_t days_from_civil(int64_t year, int month, int64_t day) {
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: year -1
    // gives era -1 and year_of_era 399, never a negative one.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the year becomes 1969: era 4, year_of_era 369 and day_of_year 306 give
    // day_of_era 135080, and 584388 + 135080 - 719468 is 0. The day is added last and unchecked,
    // so one outside the month runs into its neighbours.
    return era * 146097 + day_of_era - 719468 + (day - 1);
}

void civil_from_days(int64_t days, CivilTime *civil) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    // The corrections keep a leap day in the year it ends: day 1460 gives 1459 / 365 = 3, where a
    // plain division by 365 would give 4.
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153; // March is 0
    civil->day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    civil->month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    civil->year = year_of_era + era * 400 + (civil->month <= 2);
}

int weekday_from_days(int64_t days) {
    const int64_t w = (days + 4) % 7; // 1970-01-01 was a Thursday
    // The remainder is negative for early dates: day -5 leaves -1, which becomes 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int days_in_month(int64_t year, int month) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is an unchecked index, so it must be 1 to 12.
    return month == 2 && leap ? 29 : lengths[month - 1];
}

int64_t seconds_from_civil(const CivilTime *civil) {
    return days_from_civil(civil->year, civil->month, civil->day) * 86400 + civil->hour * 3600 +
           civil->minute * 60 + civil->second;
}

bool local_civil_time(time_t t, CivilTime *civil, long *offset) {
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    // The sum is 64-bit because tm_year can be close enough to INT_MAX for adding 1900 to overflow
    // an int.
    civil->year = tm.tm_year + int64_t{1900};
    civil->month = tm.tm_mon + 1;
    civil->day = tm.tm_mday;
    civil->hour = tm.tm_hour;
    civil->minute = tm.tm_min;
    civil->second = tm.tm_sec;
    *offset = tm.tm_gmtoff;
    return true;
}

static bool offset_at(int64_t t, long *offset) {
    CivilTime ignored;
    return local_civil_time(static_cast<time_t>(t), &ignored, offset);
}

// Offsets change at most a few times a year, so the offsets in force two days
// either side of the reading include every offset that can give it.
bool local_instant(const CivilTime *civil, long preferred_offset, time_t *result) {
    // Years this far out do not fit the C library's broken-down time anyway.
    if (civil->year < -2147481748 || civil->year > 2147485547)
        return false;
    const int64_t as_universal = seconds_from_civil(civil);
    const int64_t probes[] = {as_universal - 2 * 86400, as_universal - 86400, as_universal,
                              as_universal + 86400, as_universal + 2 * 86400};
    long offsets[5];
    for (int i = 0; i < 5; ++i)
        if (!offset_at(probes[i], &offsets[i]))
            return false;
    bool found = false;
    int64_t best = 0;
    for (long offset : offsets) {
        const int64_t candidate = as_universal - offset;
        long actual;
        // An offset counts only if it is really in force at the instant it leads to; this drops
        // offsets from the far side of a change.
        if (!offset_at(candidate, &actual) || actual != offset)
            continue;
        if (offset == preferred_offset) {
            best = candidate;
            found = true;
            break;
        }
        // When clocks go back, two candidates pass for a repeated reading, and the smaller is the
        // first occurrence.
        if (!found || candidate < best)
            best = candidate;
        found = true;
    }
    // No offset fits a skipped reading, so the earliest probe supplies the one before the change:
    // 02:30 at -18000 is 07:30 universal time, which the clock shows as 03:30.
    if (!found)
        best = as_universal - offsets[0];
    *result = static_cast<time_t>(best);
    return true;
}

bool local_day_start(time_t now, time_t *result) {
    CivilTime civil;
    long offset;
    if (!local_civil_time(now, &civil, &offset))
        return false;
    civil.hour = civil.minute = civil.second = 0;
    // If midnight itself is skipped, this gives the moment of the jump, still the day's first
    // instant; if it occurs twice, the earlier one.
    return local_instant(&civil, NO_PREFERRED_OFFSET, result);
}

static bool looks_like_zone_rule(const char *name) {
    const char *p = name;
    if (*p == '<') {
        p = strchr(p, '>');
        if (p == nullptr || p == name + 1)
            return false;
        ++p;
    } else {
        while (isalpha(static_cast<unsigned char>(*p)))
            ++p;
        // An unquoted abbreviation needs three letters, as in "UTC0"; the quoted form, as in
        // "<+03>-3", needs only something between the brackets.
        if (p - name < 3)
            return false;
    }
    if (*p == '+' || *p == '-')
        ++p;
    // One digit of the offset is enough; what follows it is not examined.
    return isdigit(static_cast<unsigned char>(*p));
}

// A relative name of a zone file under the zone directory, without ".." steps.
static bool is_zone_file(const char *name) {
    if (*name == '\0' || *name == '/')
        return false;
    for (const char *p = name; *p != '\0';) {
        const char *slash = strchrnul(p, '/');
        // Only a whole ".." step is refused, so a name such as "a..b" passes.
        if (slash - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *slash == '/' ? slash + 1 : slash;
    }
    const char *dir = getenv("TZDIR");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
    path += '/';
    path += name;
    // O_NONBLOCK keeps a FIFO of that name from blocking the open, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    char magic[4];
    // A directory opens too, but reading it fails, so it is no zone file.
    const bool zone_file = read(fd, magic, 4) == 4 && memcmp(magic, "TZif", 4) == 0;
    close(fd);
    return zone_file;
}

bool zone_name_known(const char *name) {
    if (*name == ':')
        ++name;
    return *name == '\0' || is_zone_file(name) || looks_like_zone_rule(name);
}

void switch_zone(const char *name, SavedZone *saved) {
    const char *old = getenv("TZ");
    saved->had_value = old != nullptr;
    // Copied because the setenv below may invalidate the pointer getenv returned.
    saved->value = old != nullptr ? xstrdup(old) : nullptr;
    setenv("TZ", name, 1);
    // localtime_r need not look at TZ again by itself, so the change is announced here.
    tzset();
}

void restore_zone(SavedZone *saved) {
    if (saved->had_value)
        setenv("TZ", saved->value, 1);
    else
        unsetenv("TZ");
    tzset();
    free(saved->value);
    saved->value = nullptr;
}
