// The value texts of formatted output that are more than a plain number, shared
// with the long listing: block counts, the mode string, times.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/types.h>

// Room for any number block_count and the other number texts produce.
enum { NUMBER_TEXT_SIZE = 48 };

// n × from_unit ÷ to_unit in decimal, rounded up when not whole; the text is put
// at the end of `buffer` and the start of it returned.
const char *block_count(uintmax_t n, int from_unit, int to_unit, char buffer[NUMBER_TEXT_SIZE]);
// The same for a plain number, with a "-" before the magnitude when negative.
const char *signed_number_text(intmax_t n, char buffer[NUMBER_TEXT_SIZE]);

// The ten characters of the long listing's mode column, NUL-terminated.
void mode_string(mode_t mode, char out[11]);

// A time as the letter after %A, %B, %C or %T asks: "@" the seconds since the
// epoch, "+" date+time, else a strftime letter; "@", "S", "T", "X" and "+" carry
// a ten-digit fraction. Newly allocated.
char *format_time_letter(time_t seconds, long nanoseconds, char letter);
// "Sat Jan  1 12:00:00.0000000000 2000" in local time; newly allocated.
char *format_ctime_style(time_t seconds, long nanoseconds);
