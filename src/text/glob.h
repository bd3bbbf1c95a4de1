// Shell pattern matching (fnmatch), without the cost of the multibyte locale where
// the locale cannot change the answer.
#pragma once

// Whether `string` matches the shell pattern `pattern` under fnmatch's `flags`, as
// fnmatch answers in the current locale.
bool glob_matches(const char *pattern, const char *string, int flags);
