// Per-file diagnostics and the exit status they raise.
#pragma once

// The exit status becomes 1 when it is below 1.
void raise_exit_status();

// `text` quoted in options.error_quoting_style, in quoting slot n.
const char *quote_for_message(int n, const char *text);

// raise_exit_status, then "%s" with the quoted name and errno's text.
void report_file_error(const char *name);
[[noreturn]] void die_on_file_error(const char *name);
