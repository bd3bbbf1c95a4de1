/*
 * Checks `parse_date_text` against tables of strings and the instants they must give, counted from
 * one fixed `now` so that the day of the run does not matter. `expect_parses` sets a row's zone
 * through `ZoneScope`, parses the text and compares seconds and nanoseconds. Expected values come
 * from `at`, which does not consult TZ, so they hold whichever zone is in force. Refused strings
 * have a table of their own, and the last test checks that a TZ= item leaves the environment
 * unchanged. TZ belongs to the whole process, so rows run one after another.
 */
#include "filetests/dateparse.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "requirements.h"

namespace {

// Sets TZ for the lifetime of the object; puts back what was there before.
class ZoneScope {
  public:
    // Remembers the current TZ, then installs `zone`; a null `zone` removes the variable. The old
    // value is copied into a string before the environment changes, because setenv may invalidate
    // the pointer getenv returned.
    explicit ZoneScope(const char *zone) {
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        // The C library converts local times from zone data it has stored, and localtime_r need
        // not reread TZ by itself, so the new value is applied here.
        tzset();
    }
    // Nested scopes end in reverse order, so they unwind to the outermost value. A TZ that was
    // unset is removed again, not left as an empty string.
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would put TZ back a second time at the end of its own life, perhaps in the middle of
    // another scope.
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

  private:
    // Tells an unset TZ from one set to the empty string; `old_` is empty in both cases.
    bool had_;
    std::string old_;
};

// Universal time of a wall-clock reading, `minutes_east` away from universal time.
int64_t at(int year, int month, int day, int hour, int minute, int second, int minutes_east = 0) {
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as universal time whatever TZ says. Zones to the east are ahead, so
    // the offset is subtracted: 14:30 at EST is 14:30 plus 300 minutes, or 19:30 universal time.
    return static_cast<int64_t>(timegm(&tm)) - minutes_east * 60;
}

constexpr int EST = -300;
constexpr int EDT = -240;
// A POSIX rule that carries its own offset and needs no zone database. The name on the next line
// does need one, so tests whose results depend on it begin with REQUIRE_ZONE.
const char *const UTC = "UTC0";
const char *const NEW_YORK = "America/New_York";

// Tuesday, 5 March 2024, 14:30:15.25 universal time (09:30:15.25 in New York,
// five days before its clocks go forward).
const struct timespec now = {static_cast<time_t>(at(2024, 3, 5, 14, 30, 15)), 250000000};
// `now` is filled in at start-up by a call to `at`, and globals of one file are initialised from
// top to bottom, so these two must stay below it.
const int64_t NOW = now.tv_sec;
const long NOW_NS = now.tv_nsec;
// Exactly 24 hours, which suits UTC rows and counts of hours. Where the clocks change, rows spell
// out the date with `at` instead.
constexpr int64_t DAY = 86400;

// One row: `text`, read with TZ set to `zone` or unset when `zone` is null, must give `seconds`
// since the epoch plus `nanoseconds`, which count forward even before the epoch.
struct Case {
    const char *zone;
    const char *text;
    int64_t seconds;
    long nanoseconds;
};

// The EXPECT macros record a failure and carry on, so one bad row does not hide those after it;
// the message names the text and zone to find the row by.
void expect_parses(const Case *cases, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const Case &c = cases[k];
        // Lives for one pass of the loop, so a row's TZ is undone before the next row sets its
        // own.
        ZoneScope zone(c.zone);
        // -1 is no valid nanosecond count, so a parser that returned true without filling in the
        // result would fail the comparison below.
        struct timespec result = {-1, -1};
        const bool ok = parse_date_text(&result, c.text, &now);
        EXPECT_TRUE(ok) << '"' << c.text << "\" in " << c.zone;
        if (ok) {
            EXPECT_EQ(c.seconds, result.tv_sec) << '"' << c.text << "\" in " << c.zone;
            EXPECT_EQ(c.nanoseconds, result.tv_nsec) << '"' << c.text << "\" in " << c.zone;
        }
    }
}

TEST(ParseDateText, CalendarDatesAndTimesOfDay) {
    REQUIRE_ZONE(NEW_YORK);
    // The rows fix the split of two-digit years between 68 (2068) and 69 (1969). A missing year
    // comes from `now`, a missing day is the first of the month, and a date without a time means
    // midnight. Fraction digits past the ninth are dropped. "@-1.5" is -2 seconds plus 500000000
    // nanoseconds, because the nanosecond part is not allowed to be negative.
    const Case cases[] = {
        // ISO 8601 and RFC 3339.
        {NEW_YORK, "2024-03-05T14:30:00Z", at(2024, 3, 5, 14, 30, 0), 0},
        {NEW_YORK, "2024-03-05T14:30:00.25+02:00", at(2024, 3, 5, 12, 30, 0), 250000000},
        {UTC, "2024-03-05t14:30:00,123456789123-0530", at(2024, 3, 5, 20, 0, 0), 123456789},
        {NEW_YORK, "2024-03-05 14:30", at(2024, 3, 5, 14, 30, 0, EST), 0},
        {NEW_YORK, "2024-03-05", at(2024, 3, 5, 0, 0, 0, EST), 0},
        {UTC, "20240305", at(2024, 3, 5, 0, 0, 0), 0},
        // Numeric and month-name orders.
        {UTC, "3/5/2024", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "12/25/99", at(1999, 12, 25, 0, 0, 0), 0},
        {UTC, "1/2/68", at(2068, 1, 2, 0, 0, 0), 0},
        {UTC, "2024/03/05", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "12/25", at(2024, 12, 25, 0, 0, 0), 0},
        {UTC, "5.3.2024", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "5-Mar-2024", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "March 5, 2024", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "SEPT 5th, 1999", at(1999, 9, 5, 0, 0, 0), 0},
        {UTC, "5 march 2024", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "1st Jan", at(2024, 1, 1, 0, 0, 0), 0},
        {UTC, "feb 2023", at(2023, 2, 1, 0, 0, 0), 0},
        {UTC, "Feb 29 2024", at(2024, 2, 29, 0, 0, 0), 0},
        // Two-digit years after a month name, as in 5-Mar-99.
        {UTC, "5-Mar-99", at(1999, 3, 5, 0, 0, 0), 0},
        {UTC, "March 5, 99", at(1999, 3, 5, 0, 0, 0), 0},
        {UTC, "5 March 24", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "5th March 24", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "Mar 5 99 10:00", at(1999, 3, 5, 10, 0, 0), 0},
        {UTC, "Mar 5 69", at(1969, 3, 5, 0, 0, 0), 0},
        {UTC, "Mar 5 68", at(2068, 3, 5, 0, 0, 0), 0},
        {UTC, "1 Jan 00", at(2000, 1, 1, 0, 0, 0), 0},
        // Not a year: the hour of a time, a count of units.
        {UTC, "March 5 10:30", at(2024, 3, 5, 10, 30, 0), 0},
        {UTC, "March 5 10 am", at(2024, 3, 5, 10, 0, 0), 0},
        {UTC, "March 5 10 hours", at(2024, 3, 5, 10, 0, 0), 0},
        // The shape ctime and date print.
        {UTC, "Tue Mar  5 09:30:00 EST 2024", at(2024, 3, 5, 9, 30, 0, EST), 0},
        {UTC, "Thu, 07 Mar 2024 10:00:00 +0100", at(2024, 3, 7, 9, 0, 0), 0},
        // Times of day today, with seconds, fractions and meridians.
        {UTC, "10:00", at(2024, 3, 5, 10, 0, 0), 0},
        {NEW_YORK, "10:00", at(2024, 3, 5, 10, 0, 0, EST), 0},
        {UTC, "23:59:59.5", at(2024, 3, 5, 23, 59, 59), 500000000},
        {UTC, "2pm", at(2024, 3, 5, 14, 0, 0), 0},
        {UTC, "2:30 p.m.", at(2024, 3, 5, 14, 30, 0), 0},
        {UTC, "12am", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "12:15 PM", at(2024, 3, 5, 12, 15, 0), 0},
        {UTC, "11:05:30 A.M.", at(2024, 3, 5, 11, 5, 30), 0},
        // Seconds since the epoch.
        {NEW_YORK, "@1700000000.5", 1700000000, 500000000},
        {UTC, "@0", 0, 0},
        {UTC, "@-1.5", -2, 500000000},
    };
    expect_parses(cases, std::size(cases));
}

TEST(ParseDateText, ZoneWordsAndOffsets) {
    REQUIRE_ZONE(NEW_YORK);
    REQUIRE_ZONE("Asia/Tokyo");
    // A bare time falls on the day `now` has at the named offset: 14:30:15 universal time is
    // 14:29:15 on 6 March at +23:59, but 15:30:15 on 4 March at -23:00. An offset after a zone
    // word is added to it, so NZDT+10:59 is 780 + 659 = 1439 minutes, the largest accepted.
    const Case cases[] = {
        {NEW_YORK, "14:30 UTC", at(2024, 3, 5, 14, 30, 0), 0},
        {UTC, "14:30 est", at(2024, 3, 5, 14, 30, 0, EST), 0},
        {UTC, "14:30 EDT", at(2024, 3, 5, 14, 30, 0, EDT), 0},
        {UTC, "14:30 CEST", at(2024, 3, 5, 14, 30, 0, 120), 0},
        {UTC, "14:30 NDT", at(2024, 3, 5, 14, 30, 0, -150), 0},
        {UTC, "14:30 IST", at(2024, 3, 5, 14, 30, 0, 330), 0},
        {UTC, "14:30 NZDT", at(2024, 3, 6, 14, 30, 0, 780), 0},
        {UTC, "14:30 A", at(2024, 3, 5, 14, 30, 0, -60), 0},
        {UTC, "14:30 N", at(2024, 3, 5, 14, 30, 0, 60), 0},
        {UTC, "14:30 Z", at(2024, 3, 5, 14, 30, 0), 0},
        {UTC, "14:30 +0200", at(2024, 3, 5, 12, 30, 0), 0},
        {UTC, "14:30 -05:30", at(2024, 3, 5, 20, 0, 0), 0},
        {UTC, "14:30 UTC+2", at(2024, 3, 5, 12, 30, 0), 0},
        // Offsets run from -23:59 to +23:59.
        {UTC, "2024-03-05T14:30:00+23:59", at(2024, 3, 5, 14, 30, 0, 23 * 60 + 59), 0},
        {UTC, "2024-03-05T14:30:00-23:59", at(2024, 3, 5, 14, 30, 0, -(23 * 60 + 59)), 0},
        {UTC, "14:30 +2359", at(2024, 3, 6, 14, 30, 0, 23 * 60 + 59), 0},
        {UTC, "Mar 5 2024 -2359", at(2024, 3, 5, 0, 0, 0, -(23 * 60 + 59)), 0},
        {UTC, "14:30 UTC-23", at(2024, 3, 4, 14, 30, 0, -23 * 60), 0},
        {UTC, "14:30 NZDT+10:59", at(2024, 3, 6, 14, 30, 0, 23 * 60 + 59), 0},
        {UTC, "Mar 5 2024 -0800", at(2024, 3, 5, 8, 0, 0), 0},
        // The calendar day is the zone word's: when it is Tuesday 14:30 in
        // universal time, it is already Wednesday 03:30 at +13:00 (NZDT).
        {UTC, "NZDT", NOW, NOW_NS},
        {UTC, "tomorrow NZDT", NOW + DAY, NOW_NS},
        {UTC, "00:00 NZDT", at(2024, 3, 6, 0, 0, 0, 780), 0},
        {UTC, "tuesday NZDT", at(2024, 3, 12, 0, 0, 0, 780), 0},
        {UTC, "tuesday JST", at(2024, 3, 5, 0, 0, 0, 540), 0},
        // A leading TZ= item selects a zone for the string alone.
        {UTC, "TZ=\"America/New_York\" 2024-03-05 00:00", at(2024, 3, 5, 0, 0, 0, EST), 0},
        {nullptr, "TZ=\"Asia/Tokyo\" 10:00", at(2024, 3, 5, 10, 0, 0, 540), 0},
        {NEW_YORK, "  TZ=\"UTC0\" 2024-03-05", at(2024, 3, 5, 0, 0, 0), 0},
        {NEW_YORK, "TZ=\"EST5EDT\" 2024-07-01", at(2024, 7, 1, 0, 0, 0, EDT), 0},
    };
    expect_parses(cases, std::size(cases));
}

TEST(ParseDateText, RelativeItemsCountFromNow) {
    // "ago" negates the relative items before it and not those after: "2 days ago 3 hours" is -48
    // + 3 = -45 hours, "1 day 2 hours ago" is -26. Purely relative text keeps the clock time of
    // `now`, nanoseconds included; a date, weekday or time of day replaces it. From Tuesday 5
    // March the Fridays are 8, 15 and 22, so the third is the 22nd. 31 January plus a month is 31
    // February, two days past the 29 of 2024, hence 2 March.
    const Case cases[] = {
        {UTC, "now", NOW, NOW_NS},
        {UTC, "today", NOW, NOW_NS},
        {UTC, "yesterday", NOW - DAY, NOW_NS},
        {UTC, "TOMORROW", NOW + DAY, NOW_NS},
        {UTC, "3 days ago", NOW - 3 * DAY, NOW_NS},
        {UTC, "-2 weeks", NOW - 14 * DAY, NOW_NS},
        {UTC, "+1 fortnight", NOW + 14 * DAY, NOW_NS},
        {UTC, "2 hours ago", NOW - 7200, NOW_NS},
        {UTC, "90 min", NOW + 5400, NOW_NS},
        {UTC, "30 secs ago", NOW - 30, NOW_NS},
        {UTC, "1 second", NOW + 1, NOW_NS},
        {UTC, "2 days ago 3 hours", NOW - 2 * DAY + 3 * 3600, NOW_NS},
        {UTC, "1 day 2 hours ago", NOW - DAY - 7200, NOW_NS},
        {UTC, "-1 day ago", NOW + DAY, NOW_NS},
        {UTC, "1 year ago", at(2023, 3, 5, 14, 30, 15), NOW_NS},
        {UTC, "next month", at(2024, 4, 5, 14, 30, 15), NOW_NS},
        {UTC, "last year", at(2023, 3, 5, 14, 30, 15), NOW_NS},
        {UTC, "this week", NOW, NOW_NS},
        {UTC, "twelfth hour", NOW + 12 * 3600, NOW_NS},
        {UTC, "week", NOW + 7 * DAY, NOW_NS},
        {UTC, "tomorrow 10:00", at(2024, 3, 6, 10, 0, 0), 0},
        {UTC, "10:00 yesterday", at(2024, 3, 4, 10, 0, 0), 0},
        // Weekdays: the day itself or the coming one, at midnight.
        {UTC, "friday", at(2024, 3, 8, 0, 0, 0), 0},
        {UTC, "Tue", at(2024, 3, 5, 0, 0, 0), 0},
        {UTC, "this friday", at(2024, 3, 8, 0, 0, 0), 0},
        {UTC, "next tuesday", at(2024, 3, 12, 0, 0, 0), 0},
        {UTC, "last friday", at(2024, 3, 1, 0, 0, 0), 0},
        {UTC, "last tuesday", at(2024, 2, 27, 0, 0, 0), 0},
        {UTC, "third friday", at(2024, 3, 22, 0, 0, 0), 0},
        {UTC, "monday 10:00", at(2024, 3, 11, 10, 0, 0), 0},
        {UTC, "Tue, 5 Mar 2024", at(2024, 3, 5, 0, 0, 0), 0},
        // Months and years move first and the day overflows into the next month.
        {UTC, "Jan 31 + 1 month", at(2024, 3, 2, 0, 0, 0), 0},
        {UTC, "Jan 31 2023 +1 month", at(2023, 3, 3, 0, 0, 0), 0},
        {UTC, "Feb 29 2024 +1 year", at(2025, 3, 1, 0, 0, 0), 0},
        {UTC, "2024-12-31 +2 months", at(2025, 3, 3, 0, 0, 0), 0},
        {UTC, "2024-03-31 -1 month", at(2024, 3, 2, 0, 0, 0), 0},
        {UTC, "2024-01-15 -13 months", at(2022, 12, 15, 0, 0, 0), 0},
    };
    expect_parses(cases, std::size(cases));
}

// New York's clocks went forward from 02:00 EST to 03:00 EDT on 10 March 2024
// and back from 02:00 EDT to 01:00 EST on 3 November 2024.
TEST(ParseDateText, DaylightSavingBoundaries) {
    REQUIRE_ZONE(NEW_YORK);
    // 02:30 EST and 03:30 EDT are both 07:30 universal time, so those two rows expect the same
    // instant. "next week" goes from 09:30:15 EST to 09:30:15 EDT, 601200 seconds, an hour short
    // of the 604800 in "168 hours".
    const Case cases[] = {
        {NEW_YORK, "2024-03-10 01:59:59", at(2024, 3, 10, 1, 59, 59, EST), 0},
        // 02:30 never happened; it is read with the offset of the hour before.
        {NEW_YORK, "2024-03-10 02:30", at(2024, 3, 10, 2, 30, 0, EST), 0},
        {NEW_YORK, "2024-03-10 03:30", at(2024, 3, 10, 3, 30, 0, EDT), 0},
        {NEW_YORK, "2024-03-10", at(2024, 3, 10, 0, 0, 0, EST), 0},
        {NEW_YORK, "2024-03-11", at(2024, 3, 11, 0, 0, 0, EDT), 0},
        // 01:30 happened twice: the first time, unless a zone word says which.
        {NEW_YORK, "2024-11-03 01:30", at(2024, 11, 3, 1, 30, 0, EDT), 0},
        {NEW_YORK, "2024-11-03 01:30 EDT", at(2024, 11, 3, 1, 30, 0, EDT), 0},
        {NEW_YORK, "2024-11-03 01:30 EST", at(2024, 11, 3, 1, 30, 0, EST), 0},
        // Days and weeks keep the wall-clock time across the change; hours do not.
        {NEW_YORK, "next week", at(2024, 3, 12, 9, 30, 15, EDT), NOW_NS},
        {NEW_YORK, "168 hours", NOW + 7 * DAY, NOW_NS},
        {NEW_YORK, "sunday", at(2024, 3, 10, 0, 0, 0, EST), 0},
        {NEW_YORK, "monday", at(2024, 3, 11, 0, 0, 0, EDT), 0},
    };
    expect_parses(cases, std::size(cases));
}

TEST(ParseDateText, RejectsWhatItCannotRead) {
    // Some rows sit just past a limit: NZDT+11 makes 13 + 11 = 24 hours and HST-14 makes -10 - 14
    // = -24. "99999999999999999999 days" does not fit in 64 bits, whereas the number in
    // "9223372036854775807 years" does, so the scanner reads it and the refusal has to come later.
    const char *const rejected[] = {
        "",
        "   ",
        "32 Jan",
        "Jan 32",
        "25:00",
        "12:60",
        "10:00:61",
        "13pm",
        "0am",
        "Feb 30 2024",
        "Feb 29 2023",
        "2024-13-01",
        "2024-00-10",
        "2024-03-05 garbage",
        "tomorrow xyz",
        "3 days ago!",
        "ago",
        "1 day ago ago",
        "5",
        "10:00 11:00",
        "Mar 5 Apr 6",
        "EST PST",
        "J",
        "friday monday",
        "Mon 5 Mar 2024", // a Tuesday
        "99999999999999999999 days",
        "9223372036854775807 years",
        "@",
        "@12x",
        "@ 12",
        "now @12",
        "TZ=\"Nowhere/Atlantis\" now",
        "TZ=\"../../etc/passwd\" now",
        "TZ=\"America/New_York",
        "TZ=\"UTC0\"",
        "5 März",
        "2024-03-05T",
        "2024-03-05T25:00",
        "March 5, 999",
        "2024-03-05T14:30:00+24:00",
        "2024-03-05T14:30:00-24:00",
        "2024-03-05T14:30:00+23:60",
        "14:30 +2400",
        "14:30 -2400",
        "Mar 5 2024 +24:00",
        "14:30 UTC+24",
        "14:30 NZDT+11",
        "14:30 HST-14",
    };
    ZoneScope zone(NEW_YORK);
    for (const char *text : rejected) {
        struct timespec result = {-1, -1};
        // Looks at the return value alone; what a failed parse leaves in `result` is not checked.
        EXPECT_FALSE(parse_date_text(&result, text, &now)) << '"' << text << '"';
    }
}

TEST(ParseDateText, LeadingZoneLeavesTheEnvironmentAsItWas) {
    REQUIRE_ZONE(NEW_YORK);
    REQUIRE_ZONE("Asia/Tokyo");
    struct timespec result;
    {
        ZoneScope zone(NEW_YORK);
        ASSERT_TRUE(parse_date_text(&result, "TZ=\"Asia/Tokyo\" 10:00", &now));
        // getenv is called afresh after a parse, since a pointer taken earlier may be stale once
        // TZ has been changed.
        ASSERT_NE(nullptr, getenv("TZ"));
        EXPECT_STREQ(NEW_YORK, getenv("TZ"));
        // The zone is good but the words after it are not, which covers a parse that fails with a
        // TZ= item in front.
        EXPECT_FALSE(parse_date_text(&result, "TZ=\"Asia/Tokyo\" nonsense", &now));
        EXPECT_STREQ(NEW_YORK, getenv("TZ"));
        // Local time is New York's again.
        ASSERT_TRUE(parse_date_text(&result, "2024-03-05", &now));
        // Shows that the C library's zone data went back too, not just the variable: midnight in
        // Tokyo would be 14 hours earlier.
        EXPECT_EQ(at(2024, 3, 5, 0, 0, 0, EST), result.tv_sec);
    }
    {
        // With no TZ to begin with, leaving things as they were means no variable at all; an empty
        // one would make getenv return non-null.
        ZoneScope zone(nullptr);
        ASSERT_TRUE(parse_date_text(&result, "TZ=\"Asia/Tokyo\" 10:00", &now));
        EXPECT_EQ(nullptr, getenv("TZ"));
    }
}

} // namespace
