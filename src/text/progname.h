// Program start-up shared by both programs.
#pragma once

// Records the program name for diagnostics (glibc's `error` prints it) and switches
// standard output to binary mode where the platform distinguishes it.
void set_program_name(const char *argv0);
