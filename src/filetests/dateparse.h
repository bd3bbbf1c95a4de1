// The free-form date parser behind -newerXt.
#pragma once

#include <ctime>

// Stores in `result` the instant `text` names and returns true, or returns false
// when `text` is not a date this parser understands. Relative items ("3 days
// ago", "yesterday", "next friday") count from `now`; local times are read in the
// zone of TZ, or of a leading TZ="Area/City" item for this text alone.
bool parse_date_text(struct timespec *result, const char *text, const struct timespec *now);
