// Calendar arithmetic and conversions between local wall-clock times and instants,
// shared by the date parser and -daystart.
#pragma once

#include <cstdint>
#include <ctime>

// A wall-clock reading: proleptic Gregorian date and time of day.
struct CivilTime {
    int64_t year;
    int month; // 1 to 12
    int day;   // 1 to 31
    int hour;
    int minute;
    int second;
};

// Days since 1970-01-01 of a date whose month is 1 to 12 (any day number: day 0
// is the last day of the month before).
int64_t days_from_civil(int64_t year, int month, int64_t day);
void civil_from_days(int64_t days, CivilTime *civil);
// 0 (Sunday) to 6.
int weekday_from_days(int64_t days);
int days_in_month(int64_t year, int month);

// Seconds of `civil` read as universal time.
int64_t seconds_from_civil(const CivilTime *civil);

// What the local clock reads at `t`, and its offset east of universal time.
bool local_civil_time(time_t t, CivilTime *civil, long *offset);

// The instant at which the local clock reads `civil`. A reading that occurs twice
// gives the occurrence at `preferred_offset` when there is one, else the first; a
// reading skipped by a change of offset is read with the offset in force before
// the change (02:30 on a night the clock jumps from 02:00 to 03:00 is 03:30).
constexpr long NO_PREFERRED_OFFSET = 1L << 30;
bool local_instant(const CivilTime *civil, long preferred_offset, time_t *result);

// The first instant of the local calendar day holding `now`.
bool local_day_start(time_t now, time_t *result);

// Whether `name` can be given to TZ: a zone of the system's zone database or a
// POSIX zone rule such as "EST5EDT" or "UTC0".
bool zone_name_known(const char *name);

// Sets TZ to `name` until restore_zone, which puts back the previous value or
// removes the variable when it had none.
struct SavedZone {
    bool had_value;
    char *value;
};
void switch_zone(const char *name, SavedZone *saved);
void restore_zone(SavedZone *saved);
