// The stop for a broken consistency check: something ordinary input never causes.
#pragma once

// Writes "internal error: <check>" and aborts.
[[noreturn]] void internal_error(const char *check);
