#include "actions/ls.h"

#include <cstdlib>
#include <cstring>

#include "actions/output.h"
#include "actions/printf_values.h"
#include "filetests/names.h"
#include "filetests/owners.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"
#include "util/options.h"
#include "util/state.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine  side  no print stat  type  rate  cost            clean-up
    {pred_ls,   true, true,    true, true, 1.0f, COST_STAT_INFO, CLEAN_FLUSH_STDOUT},
    {pred_fls,  true, true,    true, true, 1.0f, COST_STAT_INFO, CLEAN_OWN_STREAM},
};
// clang-format on

// Dates from this long before now show the time of day (180 days)...
constexpr time_t RECENT_PAST = 15552000;
// ...and up to this long after it (an hour).
constexpr time_t RECENT_FUTURE = 3600;

void put(FILE *stream, const char *text, size_t length) {
    fwrite_unlocked(text, 1, length, stream);
}

void put_spaces(FILE *stream, size_t count) {
    static const char spaces[] = "                                ";
    while (count > 0) {
        // The array's final NUL is not counted as a space; a longer gap is written in several
        // pieces.
        const size_t n = count < sizeof spaces - 1 ? count : sizeof spaces - 1;
        put(stream, spaces, n);
        count -= n;
    }
}

// `text` right-aligned in `width` columns, then a space.
void put_right(FILE *stream, const char *text, size_t width) {
    const size_t length = strlen(text);
    // The lengths are unsigned, so subtracting without this test would wrap for a text wider than
    // its column. "42" in 6 columns gets four spaces in front.
    if (length < width)
        put_spaces(stream, width - length);
    put(stream, text, length);
    putc_unlocked(' ', stream);
}

// `text` left-aligned in `width` columns, then a space.
void put_left(FILE *stream, const char *text, size_t width) {
    const size_t length = strlen(text);
    put(stream, text, length);
    if (length < width)
        put_spaces(stream, width - length);
    putc_unlocked(' ', stream);
}

void put_number_right(FILE *stream, uintmax_t n, size_t width) {
    char buffer[NUMBER_TEXT_SIZE];
    put_right(stream, block_count(n, 1, 1, buffer), width);
}

// An owner or group: the account's name, or its number when it has none.
void put_account(FILE *stream, const char *name, uintmax_t id) {
    char buffer[NUMBER_TEXT_SIZE];
    put_left(stream, name != nullptr ? name : block_count(id, 1, 1, buffer), 8);
}

// In 512-byte blocks. Types other than regular files and directories count as 0, whatever
// st_blocks holds.
uintmax_t disk_usage(const struct stat *st) {
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode))
        return 0;
    return static_cast<uintmax_t>(st->st_blocks);
}

void put_date(FILE *stream, time_t mtime, time_t now) {
    struct tm tm;
    // Fails for a time whose year does not fit in struct tm; the raw seconds then take the same 12
    // columns as a date.
    if (localtime_r(&mtime, &tm) == nullptr) {
        char buffer[NUMBER_TEXT_SIZE];
        put_right(stream, signed_number_text(mtime, buffer), 12);
        return;
    }
    // Both ends are inclusive: with now = 1700000000, times from 1684448000 to 1700003600 are
    // recent.
    const bool recent = now - RECENT_PAST <= mtime && mtime <= now + RECENT_FUTURE;
    const char *format = recent ? "%b %e %H:%M" : "%b %e  %Y";
    char local[256];
    char *text = local;
    size_t size = sizeof local;
    size_t length;
    // strftime returns 0 when the buffer is too small, but also for an empty result, so the
    // doubling stops at 1 MiB instead of running on for ever.
    while ((length = strftime(text, size, format, &tm)) == 0 && size < (1u << 20)) {
        size *= 2;
        // The local array is not from the heap, so the first round passes null to get a fresh
        // block. The old contents are not needed, because strftime starts again.
        text = static_cast<char *>(xrealloc(text == local ? nullptr : text, size));
    }
    put(stream, text, length);
    putc_unlocked(' ', stream);
    if (text != local)
        free(text);
}

// What each byte becomes in an escaped name; empty for the bytes written as they are.
struct EscapeTable {
    // Five bytes hold the longest escape, a backslash and three octal digits, with its NUL.
    char text[256][5];
};

EscapeTable make_escape_table() {
    EscapeTable table{};
    for (int byte = 0; byte < 256; byte++) {
        char *out = table.text[byte];
        switch (byte) {
        case '\\':
            strcpy(out, "\\\\");
            break;
        case '\n':
            strcpy(out, "\\n");
            break;
        case '\b':
            strcpy(out, "\\b");
            break;
        case '\r':
            strcpy(out, "\\r");
            break;
        case '\t':
            strcpy(out, "\\t");
            break;
        case '\f':
            strcpy(out, "\\f");
            break;
        case ' ':
            strcpy(out, "\\ ");
            break;
        case '"':
            strcpy(out, "\\\"");
            break;
        default:
            // Byte 0xe9 is 233, above 126, and becomes \351. Byte 0 gets an entry too, but
            // print_escaped_name stops at the NUL before looking it up.
            if (byte < 33 || byte > 126)
                snprintf(out, sizeof table.text[byte], "\\%03o", static_cast<unsigned>(byte));
            break;
        }
    }
    return table;
}

const EscapeTable escapes = make_escape_table();

bool listing(const Visit *visit, const Predicate *pred_ptr) {
    write_listing_line(visit->path, visit->dir_fd, visit->access_name, &visit->status,
                       options.start_time.tv_sec, options.print_block_size,
                       pred_ptr->literal_control_chars, pred_ptr->args.outfile->stream);
    return true;
}

} // namespace

const FamilyTraits ls_traits = {rows, sizeof rows / sizeof rows[0]};

bool parse_ls(const ParserTableEntry *entry, char **, int *) {
    Predicate *node = insert_primary(entry);
    node->args.outfile = new_output_destination("/dev/stdout");
    return true;
}

bool parse_fls(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *file = argv[(*arg_ptr)++];
    Predicate *node = insert_primary(entry);
    node->args.outfile = new_output_destination(file);
    return true;
}

bool pred_ls(Visit *visit, Predicate *pred_ptr) {
    return listing(visit, pred_ptr);
}

bool pred_fls(Visit *visit, Predicate *pred_ptr) {
    return listing(visit, pred_ptr);
}

void write_listing_line(const char *name, int dir_fd, const char *access_name,
                        const struct stat *stat_buf, time_t now, int block_size,
                        bool literal_control_chars, FILE *stream) {
    // Shared by several columns; each number is written out before the next one overwrites it.
    char buffer[NUMBER_TEXT_SIZE];
    put_number_right(stream, stat_buf->st_ino, 6);
    // Converted from 512-byte blocks to block_size units, rounding up: 3 blocks are 1536 bytes,
    // shown as 2 with a block size of 1024.
    put_right(stream, block_count(disk_usage(stat_buf), 512, block_size, buffer), 4);

    char mode[11];
    mode_string(stat_buf->st_mode, mode);
    put(stream, mode, 10);
    putc_unlocked(' ', stream);
    put_number_right(stream, stat_buf->st_nlink, 3);

    put_account(stream, user_name_of(stat_buf->st_uid), stat_buf->st_uid);
    put_account(stream, group_name_of(stat_buf->st_gid), stat_buf->st_gid);

    // Devices show no size. Nine spaces stand for the 8 columns and the separator that put_right
    // would add, which keeps the dates aligned.
    if (S_ISBLK(stat_buf->st_mode) || S_ISCHR(stat_buf->st_mode))
        put_spaces(stream, 9);
    else
        put_right(stream, signed_number_text(stat_buf->st_size, buffer), 8);

    put_date(stream, stat_buf->st_mtim.tv_sec, now);

    if (literal_control_chars)
        fputs_unlocked(name, stream);
    else
        print_escaped_name(name, stream);

    if (S_ISLNK(stat_buf->st_mode)) {
        // The text belongs to this function and is freed below. On null the arrow is left out, but
        // the line still gets its newline.
        char *target = read_link_target(name, dir_fd, access_name);
        if (target != nullptr) {
            put(stream, " -> ", 4);
            if (literal_control_chars)
                fputs_unlocked(target, stream);
            else
                print_escaped_name(target, stream);
            free(target);
        }
    }
    putc_unlocked('\n', stream);
}

// Writes each stretch of ordinary bytes with one call and looks up only the byte that ends it. For
// "a b" that is "a", then the escape for the space, then "b".
void print_escaped_name(const char *text, FILE *stream) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != '\0') {
        const unsigned char *run = p;
        // The NUL has a non-empty table entry, but testing for it first keeps the end of the text
        // apart from a byte to escape.
        while (*p != '\0' && escapes.text[*p][0] == '\0')
            p++;
        if (p > run)
            put(stream, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (*p == '\0')
            break;
        fputs_unlocked(escapes.text[*p], stream);
        p++;
    }
}
