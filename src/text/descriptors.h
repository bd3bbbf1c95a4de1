// Descriptors kept clear of the standard streams.
#pragma once

// A duplicate of `fd` numbered 3 or above, close-on-exec exactly when `fd` is; -1 with
// errno on failure. `fd` stays open.
int dup_above_standard_streams(int fd);

// `fd` itself when it is -1 or above the standard streams; otherwise a duplicate
// above them, `fd` being closed (-1 with the duplication's errno on failure).
int move_off_standard_streams(int fd);
