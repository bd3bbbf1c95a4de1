#include "actions/output.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <error.h>
#include <unistd.h>

#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/closeout.h"
#include "text/descriptors.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"

namespace {

void note_terminal(OutputFile *record) {
    const int fd = fileno(record->stream);
    record->to_terminal = fd != -1 && isatty(fd);
}

} // namespace

void name_output_destination(const char *name, OutputFile *record) {
    record->segments = nullptr;
    record->quoting = default_quoting_options;
    record->to_terminal = false;
    if (strcmp(name, "/dev/stderr") == 0) {
        record->stream = stderr;
        record->display_name = "standard error";
    } else if (strcmp(name, "/dev/stdout") == 0) {
        record->stream = stdout;
        record->display_name = "standard output";
    } else {
        record->stream = nullptr; // opened by open_named_destinations
        record->display_name = name;
        return;
    }
    note_terminal(record);
}

OutputFile *new_output_destination(const char *name) {
    OutputFile *record = new_args(OutputFile{});
    name_output_destination(name, record);
    return record;
}

void open_named_destinations(Predicate *list) {
    for (Predicate *node = list; node != nullptr; node = node->pred_next) {
        const PrimaryTraits *traits = node_traits(node);
        OutputFile *record = node->args.outfile;
        if (traits == nullptr || traits->clean_up != CLEAN_OWN_STREAM || record->stream != nullptr)
            continue;
        // Closed on exec: the commands of -exec and the like do not inherit it.
        record->stream = open_stream_safely(record->display_name, "we");
        if (record->stream == nullptr)
            error(1, errno, "%s", quote_for_message(0, record->display_name));
        note_terminal(record);
    }
}

// Opens a stream whose descriptor is above 2, or returns null with errno set. If the program was
// started with, say, descriptor 1 closed, a plain fopen could land there and the file would
// receive whatever is written to standard output.
FILE *open_stream_safely(const char *name, const char *mode) {
    FILE *first = fopen(name, mode);
    if (first == nullptr)
        return nullptr;
    const int fd = fileno(first);
    if (fd == -1 || fd > STDERR_FILENO)
        return first;

    const int moved = dup_above_standard_streams(fd);
    if (moved < 0) {
        // The close that follows may change errno, and the caller reports the original reason.
        const int saved = errno;
        fclose(first);
        errno = saved;
        return nullptr;
    }
    if (fclose(first) != 0) {
        const int saved = errno;
        close(moved);
        errno = saved;
        return nullptr;
    }
    // The new stream owns the descriptor from here on. Unlike fopen, fdopen with a "w" mode does
    // not truncate the file.
    FILE *result = fdopen(moved, mode);
    if (result == nullptr) {
        const int saved = errno;
        close(moved);
        errno = saved;
    }
    return result;
}

namespace {

bool is_plain_line_format(const char *format) {
    return format[0] == '%' && format[1] == 's' && format[2] == '\n' && format[3] == '\0';
}

// `text` and a newline, copied straight into the stream's buffer when they fit, as
// putc_unlocked does with one character. (A line-buffered or unbuffered stream never
// shows room there, so its lines still go through stdio, which flushes them.)
void write_line(FILE *stream, const char *text) {
    const size_t length = strlen(text);
    char *at = stream->_IO_write_ptr;
    // Strictly greater, because the newline needs a byte too: a 5-byte text needs at least 6 free
    // bytes.
    if (at != nullptr && static_cast<size_t>(stream->_IO_write_end - at) > length) {
        memcpy(at, text, length);
        at[length] = '\n';
        stream->_IO_write_ptr = at + length + 1;
        return;
    }
    fwrite_unlocked(text, 1, length, stream);
    putc_unlocked('\n', stream);
}

void write_formatted(FILE *stream, const char *format, const char *text) {
    // The plain format skips fprintf's parsing. Any other format must take exactly one string
    // argument.
    if (is_plain_line_format(format)) {
        write_line(stream, text);
    } else {
        fprintf(stream, format, text);
    }
}

} // namespace

void write_quoted_name(FILE *stream, bool to_terminal, const QuotingOptions *quoting,
                       const char *format, const char *text) {
    // Files and pipes get the exact bytes of the name; quoting and question marks are for
    // terminals only.
    if (!to_terminal) {
        write_formatted(stream, format, text);
        return;
    }
    char local[8192];
    char *rendered = local;
    size_t length = quote_buffer(local, sizeof local, text, QUOTE_NUL_TERMINATED, quoting);
    // The returned length is that of the whole quoted text, without its NUL, even when it did not
    // fit. A length of exactly 8192 leaves no room for the NUL, hence >=.
    if (length >= sizeof local) {
        rendered = static_cast<char *>(xmalloc(length + 1));
        quote_buffer(rendered, length + 1, text, QUOTE_NUL_TERMINATED, quoting);
    }
    // The text can only shrink or keep its length here, so the NUL written next still fits.
    length = replace_unprintable(rendered, length);
    rendered[length] = '\0';
    write_formatted(stream, format, rendered);
    if (rendered != local)
        free(rendered);
}

// Works in place and returns the new length, without adding a NUL. A multibyte character that
// cannot be shown becomes a single question mark, so the read position is never behind the write
// position.
size_t replace_unprintable(char *buffer, size_t length) {
    if (MB_CUR_MAX == 1) {
        for (size_t i = 0; i < length; i++) {
            if (!isprint(static_cast<unsigned char>(buffer[i])))
                buffer[i] = '?';
        }
        return length;
    }

    size_t out = 0;
    size_t in = 0;
    while (in < length) {
        const unsigned char byte = static_cast<unsigned char>(buffer[in]);
        if (byte >= 0x20 && byte < 0x7f) {
            buffer[out++] = buffer[in++];
            continue;
        }
        mbstate_t conversion;
        // Each character starts from a clean state, so an invalid sequence does not affect the
        // decoding of what follows.
        memset(&conversion, 0, sizeof conversion);
        wchar_t wc;
        size_t n = mbrtowc(&wc, buffer + in, length - in, &conversion);
        if (n == static_cast<size_t>(-1)) {
            // Only one byte is given up; decoding tries again at the next one.
            buffer[out++] = '?';
            in++;
        } else if (n == static_cast<size_t>(-2)) {
            // The text ends in the middle of a character: one question mark stands for all the
            // remaining bytes.
            buffer[out++] = '?';
            break;
        } else {
            if (n == 0) // a NUL byte inside the counted text
                n = 1;
            // Negative for characters that cannot be printed. In a UTF-8 locale an escape byte
            // becomes a question mark, while the two bytes c3 a9 are kept as they are.
            if (wcwidth(wc) < 0) {
                buffer[out++] = '?';
            } else {
                // Source and destination may overlap once earlier characters have shrunk.
                memmove(buffer + out, buffer + in, n);
                out += n;
            }
            in += n;
        }
    }
    return out;
}

namespace {

bool is_standard_stream(const FILE *stream) {
    return stream == stdout || stream == stderr;
}

// The streams whose failure has been reported.
FILE **failed_streams;
size_t failed_stream_count;

bool failure_reported(const FILE *stream) {
    for (size_t i = 0; i < failed_stream_count; i++)
        if (failed_streams[i] == stream)
            return true;
    return false;
}

// Reports the failure unless `reported` says it was already; the exit status is
// raised either way.
void report_failure_once(bool reported, const char *display_name) {
    // Taken first, so that raising the exit status cannot change the reason in the message.
    const int saved = errno;
    raise_exit_status();
    if (!reported)
        error(0, saved, "%s", quote_for_message(0, display_name));
}

} // namespace

void report_destination_failure(FILE *stream, const char *display_name) {
    if (stream == stdout && ferror(stream)) {
        // Lost output: the exit check finds it in the error indicator and reports it
        // once for every destination that writes there, as "write error" with this
        // reason. (A failure that lost nothing, such as a field printf cannot
        // format, is reported here.)
        note_standard_output_error(errno);
        raise_exit_status();
        return;
    }
    const bool reported = failure_reported(stream);
    if (!reported) {
        failed_streams = static_cast<FILE **>(
            xreallocarray(failed_streams, failed_stream_count + 1, sizeof *failed_streams));
        failed_streams[failed_stream_count++] = stream;
    }
    report_failure_once(reported, display_name);
}

void finish_output_file(Predicate *node) {
    OutputFile *record = node->args.outfile;
    const PrimaryTraits *traits = node_traits(node);
    switch (traits != nullptr ? traits->clean_up : CLEAN_NOTHING) {
    case CLEAN_NOTHING:
        break;
    case CLEAN_OWN_STREAM:
        if (is_standard_stream(record->stream)) {
            if (fflush(record->stream) == EOF)
                report_destination_failure(record->stream, record->display_name);
        } else if (record->stream != nullptr) {
            // The stream is gone once closed: ask about it before.
            const bool reported = failure_reported(record->stream);
            const bool lost = fclose(record->stream) == EOF;
            record->stream = nullptr; // never closed twice
            if (lost)
                report_failure_once(reported, record->display_name);
        }
        break;
    case CLEAN_FLUSH_OWN:
        if (fflush(record->stream) == EOF)
            report_destination_failure(record->stream, record->display_name);
        break;
    case CLEAN_FLUSH_STDOUT:
        if (fflush(stdout) == EOF)
            report_destination_failure(stdout, "standard output");
        break;
    }
}
