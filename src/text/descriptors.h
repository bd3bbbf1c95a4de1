// Descriptors kept clear of the standard streams.
#pragma once

// A duplicate of `fd` numbered 3 or above, close-on-exec exactly when `fd` is; -1 with
// errno on failure. `fd` stays open.
int dup_above_standard_streams(int fd);
