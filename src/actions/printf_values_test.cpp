/*
 * Checks the number, mode and time texts against literal expected strings, mostly through tables
 * of cases. The time tests set TZ through a scope object before they format, because the results
 * depend on the process-wide zone, and a helper frees each allocated text after copying it.
 */
#include "actions/printf_values.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Sets TZ for the lifetime of the object.
class ZoneScope {
  public:
    // tzset makes the C library take up the new TZ value. In this notation the sign is reversed:
    // "IST-5:30" lies 5:30 ahead of UTC.
    explicit ZoneScope(const char *zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // Goes back to UTC0, not to the zone that was set before the object was made.
    ~ZoneScope() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// Takes ownership of the text: it is copied and then freed, so the argument must come from malloc
// and cannot be used afterwards.
std::string taken(char *text) {
    std::string copy = text;
    free(text);
    return copy;
}

TEST(BlockCount, RoundsUpWithoutOverflow) {
    // The largest count checks both width and rounding: (2^64 - 1) * 512 / 1024 is 2^63 less a
    // half, which rounds up to 9223372036854775808.
    const struct {
        uintmax_t n;
        int from, to;
        const char *text;
    } cases[] = {
        {3, 512, 1024, "2"},
        {3, 512, 512, "3"},
        {8, 512, 1024, "4"},
        {1, 512, 1024, "1"},
        {0, 512, 1024, "0"},
        {5, 1, 1, "5"},
        {UINTMAX_MAX, 512, 1024, "9223372036854775808"},
        {UINTMAX_MAX, 1, 1, "18446744073709551615"},
    };
    for (const auto &c : cases) {
        // The returned text points into this buffer, so the buffer has to outlive the comparison.
        char buffer[NUMBER_TEXT_SIZE];
        EXPECT_STREQ(c.text, block_count(c.n, c.from, c.to, buffer)) << c.n;
    }
    char buffer[NUMBER_TEXT_SIZE];
    EXPECT_STREQ("-9223372036854775808", signed_number_text(INTMAX_MIN, buffer));
    EXPECT_STREQ("-1", signed_number_text(-1, buffer));
    EXPECT_STREQ("0", signed_number_text(0, buffer));
}

TEST(ModeString, TypesPermissionsAndSpecialBits) {
    // Special bits appear with and without their execute bit, which selects lower or upper case;
    // mode 0 has no known file type and shows "?".
    const struct {
        mode_t mode;
        const char *text;
    } cases[] = {
        {S_IFREG | 0644, "-rw-r--r--"},  {S_IFDIR | 0755, "drwxr-xr-x"},
        {S_IFREG | 04755, "-rwsr-xr-x"}, {S_IFREG | 04644, "-rwSr--r--"},
        {S_IFREG | 02755, "-rwxr-sr-x"}, {S_IFREG | 02745, "-rwxr-Sr-x"},
        {S_IFDIR | 01777, "drwxrwxrwt"}, {S_IFDIR | 01776, "drwxrwxrwT"},
        {S_IFLNK | 0777, "lrwxrwxrwx"},  {S_IFCHR | 0620, "crw--w----"},
        {S_IFBLK | 0660, "brw-rw----"},  {S_IFIFO | 0600, "prw-------"},
        {S_IFSOCK | 0755, "srwxr-xr-x"}, {0, "?---------"},
        {S_IFREG | 07000, "---S--S--T"},
    };
    for (const auto &c : cases) {
        char text[11];
        mode_string(c.mode, text);
        EXPECT_STREQ(c.text, text) << std::oct << c.mode;
    }
}

// 2023-11-14 22:13:20 UTC, 2023-11-15 03:43:20 at +05:30.
constexpr time_t WHEN = 1700000000;
// Nine different digits, so that a lost or misplaced one shows in the result; the tenth digit
// printed is the added 0.
constexpr long NANOS = 123456789;

TEST(FormatTimeLetter, FractionAfterTheSecondsInEveryZone) {
    const struct {
        const char *zone;
        time_t seconds;
        long nanos;
        char letter;
        const char *text;
    } cases[] = {
        {"UTC0", WHEN, NANOS, 'S', "20.1234567890"},
        {"UTC0", WHEN, NANOS, 'T', "22:13:20.1234567890"},
        {"UTC0", WHEN, NANOS, 'X', "22:13:20.1234567890"},
        {"UTC0", WHEN, NANOS, '+', "2023-11-14+22:13:20.1234567890"},
        {"UTC0", WHEN, NANOS, '@', "1700000000.1234567890"},
        {"UTC0", WHEN, NANOS, 'Y', "2023"},
        {"UTC0", WHEN, NANOS, 'k', "22"},
        {"UTC0", WHEN, NANOS, 'c', "Tue Nov 14 22:13:20 2023"}, // no fraction
        {"UTC0", WHEN, 5, 'S', "20.0000000050"},
        {"IST-5:30", WHEN, NANOS, 'T', "03:43:20.1234567890"},
        {"IST-5:30", WHEN, NANOS, '+', "2023-11-15+03:43:20.1234567890"},
        {"IST-5:30", WHEN, NANOS, 'Z', "IST"},
        {"IST-5:30", WHEN, NANOS, '@', "1700000000.1234567890"},
        // Before the epoch the fraction still counts up from the whole second below.
        {"UTC0", -2, 500000000, '@', "-1.5000000000"},
        {"UTC0", -1, 0, '@', "-1.0000000000"},
        {"UTC0", 0, 0, '@', "0.0000000000"},
        // A time localtime cannot convert is given in seconds.
        {"UTC0", INT64_MAX, 0, 'Y', "9223372036854775807"},
        {"UTC0", INT64_MAX, 0, 'S', "9223372036854775807.0000000000"},
    };
    for (const auto &c : cases) {
        // Made anew for each case, before the time is formatted, so that no case inherits the zone
        // of the one before.
        ZoneScope zone(c.zone);
        EXPECT_EQ(c.text, taken(format_time_letter(c.seconds, c.nanos, c.letter)))
            << c.zone << " " << c.seconds << " %T" << c.letter;
    }
}

TEST(FormatCtimeStyle, EnglishNamesPaddedDayTenFractionDigits) {
    ZoneScope zone("UTC0");
    EXPECT_EQ("Tue Nov 14 22:13:20.1234567890 2023", taken(format_ctime_style(WHEN, NANOS)));
    // Ten days earlier is the 4th, a one-digit day, which shows the padding with a space.
    EXPECT_EQ("Sat Nov  4 22:13:20.0000000000 2023",
              taken(format_ctime_style(WHEN - 10 * 86400, 0)));
    // This time has no calendar form, so the text is the same as for the letter "@".
    EXPECT_EQ("9223372036854775807.0000000000", taken(format_ctime_style(INT64_MAX, 0)));
    // Replaces the zone while the first scope is still alive; both destructors then set UTC0.
    ZoneScope east("IST-5:30");
    EXPECT_EQ("Wed Nov 15 03:43:20.1234567890 2023", taken(format_ctime_style(WHEN, NANOS)));
}

} // namespace
