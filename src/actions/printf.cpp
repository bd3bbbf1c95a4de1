/*
 * Turns a format string into a linked list of segments once, at parse time, then walks that list
 * for each visited file. A parse function hands the format to open_and_compile, which has
 * compile_format collect segments, warnings and the needs of the directives, reports the warnings,
 * ends the program on a bad format and otherwise gives the list to a new node. At run time
 * pred_fprintf writes literal segments by length and passes directives to write_directive, which
 * picks the value from the visit and the writer for it. The list is only read at that stage, so it
 * serves every file.
 */
#include "actions/printf.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>

#include "actions/output.h"
#include "actions/printf_values.h"
#include "filetests/mounts.h"
#include "filetests/names.h"
#include "filetests/owners.h"
#include "filetests/types.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/internal_error.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "util/status.h"
#include "walk/visit.h"

namespace {

// A format's needs of status, type and cost are its directives'; see compile_format.
// clang-format off
const PrimaryTraits rows[] = {
    // routine      side  no print stat   type   rate  cost          clean-up
    {pred_fprintf,  true, true,    false, false, 1.0f, COST_NOTHING, CLEAN_OWN_STREAM},
};
// clang-format on

// ---- compiling ---------------------------------------------------------------------------
const char directive_letters[] = "abcdDfFgGhHiklmMnpPsStuUyY";
// These take a second letter: "%TY" compiles to format_char 'T' and aux_format_char 'Y'.
const char time_directive_letters[] = "ABCT";
const char flag_characters[] = "-+ #";

struct DirectiveNeeds {
    char conversion;
    bool need_stat;
    bool need_type;
    CostClass cost;
};

// The conversion must match what write_directive hands to printf: an int for 'd', an unsigned for
// 'o', a double for 'g', a string for 's'. Sizes, inodes and ids are turned into text first, so
// they share the 's' of the default. A letter added to directive_letters needs a case in
// write_directive, and one here unless the default suits it.
DirectiveNeeds needs_of(char format_char) {
    switch (format_char) {
    case 'd':
        return {'d', false, false, COST_NOTHING};
    case 'f':
    case 'h':
    case 'H':
    case 'p':
    case 'P':
        return {'s', false, false, COST_NOTHING};
    case 'y':
        return {'s', false, true, COST_TYPE};
    // The status is needed to tell whether the file is a link at all, before anything behind it is
    // looked up.
    case 'Y':
        return {'s', true, false, COST_TYPE};
    case 'l':
        return {'s', true, false, COST_LINK_NAME};
    case 'm':
        return {'o', true, false, COST_STAT_INFO};
    case 'S':
        return {'g', true, false, COST_STAT_INFO};
    default:
        return {'s', true, false, COST_STAT_INFO};
    }
}

void raise_cost(CompiledFormat *compiled, CostClass cost) {
    // Keeps the highest cost, so the order of the directives in a format makes no difference.
    if (compiled->cost < cost)
        compiled->cost = cost;
}

// Appends a segment of `length` bytes of `text` (plus the conversion character of a
// directive) after `tail`; returns the new tail.
FormatSegment *add_segment(FormatSegment *tail, const char *text, size_t length, SegmentType kind,
                           char format_char, char aux_format_char, CompiledFormat *compiled) {
    // The zeroed memory gives a text segment its 0 letters, plain as false and a null
    // next_segment.
    FormatSegment *segment = static_cast<FormatSegment *>(xcalloc(1, sizeof *segment));
    segment->kind = kind;
    // Two bytes more than the text: the conversion character and the NUL.
    segment->text = static_cast<char *>(xmalloc(length + 2));
    memcpy(segment->text, text, length);
    segment->text[length] = '\0';
    segment->text_length = static_cast<int32_t>(length);
    if (kind == KIND_FORMAT) {
        // A time directive is looked up as 'T', which has no case and so takes the default: status
        // needed, value written as a string.
        const DirectiveNeeds needs = needs_of(aux_format_char != '\0' ? 'T' : format_char);
        segment->format_char = format_char;
        segment->aux_format_char = aux_format_char;
        segment->text[length] = needs.conversion;
        segment->text[length + 1] = '\0';
        // The first '%' must be the directive's own; compile_format sees to it by ending the run
        // at an earlier literal one. For "size %5s" the text taken is "size %5", 7 bytes:
        // literal_length is 5 and plain is false. For "size %s" it is 6 bytes, the '%' is the last
        // of them and plain is true.
        const char *percent = static_cast<const char *>(memchr(text, '%', length));
        segment->literal_length = static_cast<int32_t>(percent - text);
        segment->plain = percent + 1 == text + length;
        compiled->need_stat |= needs.need_stat;
        compiled->need_type |= needs.need_type;
        raise_cost(compiled, needs.cost);
    }
    if (tail != nullptr)
        tail->next_segment = segment;
    else
        compiled->segments = segment;
    return segment;
}

// A literal run that ends in a byte given by an escape.
FormatSegment *add_text_with_byte(FormatSegment *tail, const char *run, size_t length, char byte,
                                  CompiledFormat *compiled) {
    // A temporary, as add_segment makes its own copy. The byte may be NUL; it still reaches the
    // output because segments are written by text_length.
    char *text = static_cast<char *>(xmalloc(length + 1));
    memcpy(text, run, length);
    text[length] = byte;
    tail = add_segment(tail, text, length + 1, KIND_TEXT, 0, 0, compiled);
    free(text);
    return tail;
}

bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// Skips the decimal digits at `*digits`; true when their number is above INT_MAX.
bool skip_number_above_int(const char **digits) {
    const char *at = *digits;
    // Leading zeros add digits but no value, so they must not count in the length compared below.
    while (*at == '0')
        at++;
    const char *first = at;
    while (is_decimal_digit(*at))
        at++;
    *digits = at;
    // Digits are compared as text, since converting them could itself overflow. 2147483648 has ten
    // digits like INT_MAX and sorts after it, so it is too large; 0002147483647 loses its zeros,
    // compares equal and fits. No digits at all give length 0 and false.
    const size_t length = static_cast<size_t>(at - first);
    static const char most[] = "2147483647"; // INT_MAX
    static_assert(INT_MAX == 2147483647);
    return length > sizeof most - 1 ||
           (length == sizeof most - 1 && memcmp(first, most, length) > 0);
}

// The byte of a one-letter escape, or -1.
int escape_byte(char letter) {
    // The bytes returned are all positive, so -1 cannot be mistaken for one of them.
    switch (letter) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '\\':
        return '\\';
    default:
        return -1;
    }
}

void add_warning(CompiledFormat *compiled, bool escape, char character) {
    // The array starts as null and grows by one entry, keeping the warnings in the order of the
    // format.
    compiled->warnings = static_cast<FormatWarning *>(
        xreallocarray(compiled->warnings, compiled->warning_count + 1, sizeof *compiled->warnings));
    compiled->warnings[compiled->warning_count++] = {escape, character};
}

// ---- writing -----------------------------------------------------------------------------

// The destination's stream went wrong: said once for it, the exit status raised.
void destination_failed(const OutputFile *dest) {
    report_destination_failure(dest->stream, dest->display_name);
}

void write_bytes(const OutputFile *dest, const char *text, size_t length) {
    // A short count is how fwrite tells of an error. A length of 0 returns 0 and passes as
    // success.
    if (fwrite_unlocked(text, 1, length, dest->stream) != length)
        destination_failed(dest);
}

// A NUL-terminated copy of `length` bytes of `text`, in `local` when it fits;
// `text` itself when it already ends there (text[length] must be readable).
const char *terminated(const char *text, size_t length, char *local, size_t local_size,
                       char **allocated) {
    *allocated = nullptr;
    if (text[length] == '\0')
        return text;
    char *copy = local;
    // The copy takes length + 1 bytes, so with a 4096-byte local a value of 4095 is the longest
    // that fits. The caller frees *allocated, which stays null when the heap was not used.
    if (length >= local_size)
        copy = *allocated = static_cast<char *>(xmalloc(length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Writes the literal text of `seg` before its directive and returns the directive's
// own one-conversion format: printf counts what one call writes in an int, which a
// field as wide as INT_MAX fills by itself.
const char *write_literal_part(const OutputFile *dest, const FormatSegment *seg) {
    if (seg->literal_length > 0)
        write_bytes(dest, seg->text, static_cast<size_t>(seg->literal_length));
    return seg->text + seg->literal_length;
}

// The value as it is, through the segment's text.
void write_value(const OutputFile *dest, const FormatSegment *seg, const char *value,
                 size_t length) {
    // With nothing to pad or cut, printf is skipped and the value is written by its length.
    if (seg->plain) {
        write_bytes(dest, seg->text, static_cast<size_t>(seg->literal_length));
        write_bytes(dest, value, length);
        return;
    }
    char local[4096], *allocated;
    const char *text = terminated(value, length, local, sizeof local, &allocated);
    // Arguments are evaluated before the call, so the literal text enters the stream ahead of the
    // value. For "[%-5s" the "[" goes first and "%-5s" is left to pad the value.
    if (fprintf(dest->stream, write_literal_part(dest, seg), text) < 0)
        destination_failed(dest);
    free(allocated);
}

void write_value(const OutputFile *dest, const FormatSegment *seg, const char *value) {
    write_value(dest, seg, value, strlen(value));
}

// The value cleaned of unprintable characters when the destination is a terminal.
void write_quoted_value(const OutputFile *dest, const FormatSegment *seg, const char *value,
                        size_t length) {
    if (!dest->to_terminal) {
        write_value(dest, seg, value, length);
        return;
    }
    char local[4096], *allocated;
    const char *text = terminated(value, length, local, sizeof local, &allocated);
    const char *format = write_literal_part(dest, seg);
    // The error flag stays set once raised, so only a change from clear to set is reported here.
    // Reading it after write_literal_part keeps a failure already reported there from being said
    // twice.
    const bool failed_before = ferror_unlocked(dest->stream) != 0;
    write_quoted_name(dest->stream, true, &dest->quoting, format, text);
    if (!failed_before && ferror_unlocked(dest->stream))
        destination_failed(dest);
    free(allocated);
}

void write_number(const OutputFile *dest, const FormatSegment *seg, uintmax_t n) {
    // As text the number needs no length modifier in the segment's format, however wide its type
    // is.
    char buffer[NUMBER_TEXT_SIZE];
    write_value(dest, seg, block_count(n, 1, 1, buffer));
}

void write_signed_number(const OutputFile *dest, const FormatSegment *seg, intmax_t n) {
    char buffer[NUMBER_TEXT_SIZE];
    write_value(dest, seg, signed_number_text(n, buffer));
}

// Through the directive's own conversion (%d's "d", %m's "o", %S's "g").
template <typename T> void write_converted(const OutputFile *dest, const FormatSegment *seg, T n) {
    // T must be the type the segment's conversion expects, as printf trusts the format. Flags work
    // as usual: "%#m" becomes "%#o" and writes mode 644 as 0644.
    if (fprintf(dest->stream, write_literal_part(dest, seg), n) < 0)
        destination_failed(dest);
}

void write_time(const OutputFile *dest, const FormatSegment *seg, struct timespec when) {
    char *text = format_time_letter(when.tv_sec, when.tv_nsec, seg->aux_format_char);
    write_value(dest, seg, text);
    free(text);
}

void write_ctime_style(const OutputFile *dest, const FormatSegment *seg, struct timespec when) {
    char *text = format_ctime_style(when.tv_sec, when.tv_nsec);
    write_value(dest, seg, text);
    free(text);
}

void write_directive_time(const OutputFile *dest, const FormatSegment *seg, const Visit *visit) {
    const struct stat *st = &visit->status;
    switch (seg->format_char) {
    case 'A':
        write_time(dest, seg, st->st_atim);
        break;
    case 'B': {
        struct timespec birth;
        // Without a birth time the value is empty, but a width in the directive still pads it.
        if (visited_birth_time(visit, st, &birth))
            write_time(dest, seg, birth);
        else
            write_value(dest, seg, "", 0);
        break;
    }
    case 'C':
        write_time(dest, seg, st->st_ctim);
        break;
    // Of the four time letters only 'T' is left here: the modification time.
    default:
        write_time(dest, seg, st->st_mtim);
        break;
    }
}

// %f: the base name -name matches; a path ending in slashes keeps one of them.
void write_base_name(const OutputFile *dest, const FormatSegment *seg, const char *path) {
    size_t length;
    const char *base = base_name_for_match(path, &length);
    // For "dir//" with base "dir" and length 3, base[3] is a slash, so the length becomes 4 and
    // "dir/" is written. A base that starts with a slash is left as it is.
    if (base[0] != '/' && base[length] == '/')
        length++;
    write_quoted_value(dest, seg, base, length);
}

// %h: the path before its last slash; "." without one.
void write_leading_dirs(const OutputFile *dest, const FormatSegment *seg, const char *path) {
    // In "a/b/c" the last slash is at offset 3, so the first three bytes, "a/b", are written
    // without it.
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        write_quoted_value(dest, seg, ".", 1);
    else
        write_quoted_value(dest, seg, path, static_cast<size_t>(slash - path));
}

// %P: the path below its start point.
void write_below_start(const OutputFile *dest, const FormatSegment *seg, const Visit *visit) {
    // The start point itself has nothing below it.
    if (visit->depth == 0) {
        write_quoted_value(dest, seg, "", 0);
        return;
    }
    // With start_length 1, "a/b" leaves "/b" and the slash is skipped. A start point typed as "a/"
    // has length 2, which leaves "b" and nothing to skip.
    const char *rest = visit->path + visit->start_length;
    if (*rest == '/')
        rest++;
    write_quoted_value(dest, seg, rest, strlen(rest));
}

void write_link_target(const OutputFile *dest, const FormatSegment *seg, const Visit *visit) {
    // Stays null for a file that is no link; the value is then empty, and free does nothing with
    // null.
    char *target = nullptr;
    if (S_ISLNK(visit->status.st_mode))
        target = read_link_target(visit->path, visit->dir_fd, visit->access_name);
    if (target != nullptr)
        write_quoted_value(dest, seg, target, strlen(target));
    else
        write_quoted_value(dest, seg, "", 0);
    free(target);
}

// %Y: the type of what a symbolic link leads to, or N (nothing), L (a loop), ?.
char referent_type_letter(const Visit *visit) {
    // A status that is not a link's already holds the answer, without a second call.
    if (!S_ISLNK(visit->status.st_mode))
        return type_letter_of_mode(visit->status.st_mode);
    struct stat other;
    // Where the walk follows links and the status is still a link's, the link itself is examined;
    // otherwise fstatat goes through to the target.
    const int flags = follows_links(visit) ? AT_SYMLINK_NOFOLLOW : 0;
    if (fstatat(visit->dir_fd, visit->access_name, &other, flags) == 0)
        return type_letter_of_mode(other.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) // no target, or a file on the way to it
        return 'N';
    if (errno == ELOOP)
        return 'L';
    // Status 0 makes error return, so the rest of the line is still written, with '?' as the
    // letter.
    error(0, errno, "%s", quote_for_message(0, visit->path));
    return '?';
}

void write_owner(const OutputFile *dest, const FormatSegment *seg, const char *name, uintmax_t id) {
    // An id without a name is written as its number rather than left empty.
    if (name != nullptr)
        write_value(dest, seg, name);
    else
        write_number(dest, seg, id);
}

double sparseness(const struct stat *st) {
    // Handled apart to avoid dividing by zero: an empty file without blocks counts as 1, one with
    // blocks as infinite.
    if (st->st_size == 0) {
        if (st->st_blocks == 0)
            return 1.0;
        return st->st_blocks > 0 ? HUGE_VAL : -HUGE_VAL;
    }
    // st_blocks counts units of 512 bytes: 8 blocks for a size of 8192 give 4096 / 8192 = 0.5, and
    // a value below 1 means fewer bytes on disk than the size tells.
    return static_cast<double>(st->st_blocks) * 512.0 / static_cast<double>(st->st_size);
}

uintmax_t disk_blocks(const struct stat *st) {
    // Other kinds of file count as 0 blocks, whatever their status says.
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode) ? static_cast<uintmax_t>(st->st_blocks) : 0;
}

void write_directive(const OutputFile *dest, const FormatSegment *seg, const Visit *visit) {
    const char *path = visit->path;
    const struct stat *st = &visit->status;
    char buffer[NUMBER_TEXT_SIZE];
    // Must come before the switch, which has no case for the first letter of a time directive and
    // would end in internal_error.
    if (seg->aux_format_char != '\0') {
        write_directive_time(dest, seg, visit);
        return;
    }
    switch (seg->format_char) {
    case 'a':
        write_ctime_style(dest, seg, st->st_atim);
        break;
    case 'b':
        write_value(dest, seg, block_count(disk_blocks(st), 512, 512, buffer));
        break;
    case 'c':
        write_ctime_style(dest, seg, st->st_ctim);
        break;
    case 'd':
        // Without flags or width the depth is written as text; otherwise the 'd' conversion
        // formats it and must be given exactly an int.
        if (seg->plain)
            write_signed_number(dest, seg, visit->depth);
        else
            write_converted(dest, seg, static_cast<int>(visit->depth));
        break;
    case 'D':
        write_number(dest, seg, st->st_dev);
        break;
    case 'f':
        write_base_name(dest, seg, path);
        break;
    case 'F': {
        const char *type = filesystem_type(st);
        write_quoted_value(dest, seg, type, strlen(type));
        break;
    }
    case 'g':
        write_owner(dest, seg, group_name_of(st->st_gid), st->st_gid);
        break;
    case 'G':
        write_number(dest, seg, st->st_gid);
        break;
    case 'h':
        write_leading_dirs(dest, seg, path);
        break;
    case 'H':
        write_value(dest, seg, path, static_cast<size_t>(visit->start_length));
        break;
    case 'i':
        write_number(dest, seg, st->st_ino);
        break;
    case 'k':
        // The same blocks as for %b, in units of 1024 instead of 512.
        write_value(dest, seg, block_count(disk_blocks(st), 512, 1024, buffer));
        break;
    case 'l':
        write_link_target(dest, seg, visit);
        break;
    case 'm':
        // Drops the file type bits: a regular file's 0100644 is written as 644.
        write_converted(dest, seg, static_cast<unsigned>(st->st_mode & 07777));
        break;
    case 'M': {
        // Ten characters and a NUL; only the ten are written.
        char mode[11];
        mode_string(st->st_mode, mode);
        write_value(dest, seg, mode, 10);
        break;
    }
    case 'n':
        write_number(dest, seg, st->st_nlink);
        break;
    case 'p':
        write_quoted_value(dest, seg, path, strlen(path));
        break;
    case 'P':
        write_below_start(dest, seg, visit);
        break;
    case 's':
        write_signed_number(dest, seg, st->st_size);
        break;
    case 'S':
        write_converted(dest, seg, sparseness(st));
        break;
    case 't':
        write_ctime_style(dest, seg, st->st_mtim);
        break;
    case 'u':
        write_owner(dest, seg, user_name_of(st->st_uid), st->st_uid);
        break;
    case 'U':
        write_number(dest, seg, st->st_uid);
        break;
    case 'y': {
        // The type may come from the directory without the status being read.
        const char letter[2] = {type_letter_of_mode(static_cast<mode_t>(visit->file_type)), '\0'};
        write_value(dest, seg, letter, 1);
        break;
    }
    case 'Y': {
        // The second byte is needed because terminated reads the one just after the value.
        const char letter[2] = {referent_type_letter(visit), '\0'};
        write_value(dest, seg, letter, 1);
        break;
    }
    // Cannot be reached while each letter in directive_letters has a case above, so the two must
    // change together.
    default:
        internal_error("a compiled directive has a known letter");
    }
}

void warn_about(FormatWarning warning) {
    // Status 0 keeps the program running, as a format with unknown parts is still used.
    if (!warning.escape)
        error(0, 0, "warning: unrecognized format directive `%%%c'", warning.character);
    else if (warning.character == '\0') // a backslash that ends the format
        error(0, 0, "warning: unrecognized escape `\\'");
    else
        error(0, 0, "warning: unrecognized escape `\\%c'", warning.character);
}

bool open_and_compile(const ParserTableEntry *entry, const char *destination, const char *format) {
    OutputFile record;
    name_output_destination(destination, &record);
    CompiledFormat compiled;
    const bool finished = compile_format(format, &compiled);
    // Done before the result is looked at, so the warnings also appear ahead of a fatal message.
    for (size_t i = 0; i < compiled.warning_count; i++)
        warn_about(compiled.warnings[i]);
    free(compiled.warnings); // the segments stay with the node
    // Cleared because free_compiled_format below would otherwise free the same array again.
    compiled.warnings = nullptr;
    compiled.warning_count = 0;
    if (!finished) {
        // No node takes an unfinished format; `unfinished` points into `format`.
        free_compiled_format(&compiled);
        // This pointer and compiled.unfinished lead into the format, not into the freed segments,
        // so they can still be read. A failed compile sets just one of them, and error with status
        // 1 does not return.
        if (compiled.oversized != nullptr) {
            char *directive = static_cast<char *>(xmalloc(compiled.oversized_length + 1));
            memcpy(directive, compiled.oversized, compiled.oversized_length);
            directive[compiled.oversized_length] = '\0';
            error(1, 0, "error: width or precision too large in %s",
                  quote_for_message(0, directive));
        }
        error(1, 0, "error: %s at end of format string", compiled.unfinished);
    }
    record.segments = compiled.segments;

    // Both primaries come through here, so the routine is named outright and -printf shares the
    // one of -fprintf.
    Predicate *node = insert_primary_with(entry, pred_fprintf);
    node->args.outfile = new_args(record);
    // Taken from this format, not from the shared row: "%p" needs neither status nor type, "%p %s"
    // needs the status.
    node->need_stat = compiled.need_stat;
    node->need_type = compiled.need_type;
    node->p_cost = compiled.cost;
    return true;
}

} // namespace

const FamilyTraits printf_traits = {rows, sizeof rows / sizeof rows[0]};

// Works in one pass with two pointers: run is the first byte not yet in a segment, scan the byte
// being looked at. A branch that closes a run and goes on moves both past what it used; the others
// move only scan, so their bytes stay in the run. A directive takes the literal text before it
// into its own segment: "a%pb" gives a directive with text "a%s" and letter 'p', then the text
// "b".
bool compile_format(const char *format, CompiledFormat *compiled) {
    *compiled = {nullptr, false, false, COST_NOTHING, nullptr, 0, nullptr, nullptr, 0};
    FormatSegment *tail = nullptr;
    const char *run = format; // start of the current literal run
    const char *scan = format;
    while (*scan != '\0') {
        if (*scan == '\\') {
            const char next = scan[1];
            if (is_octal_digit(next)) {
                unsigned value = 0;
                const char *digit = scan + 1;
                // Takes three digits at most: "\1012" gives 1 * 64 + 0 * 8 + 1 = 65, the byte 'A',
                // and leaves the "2" as literal text. The mask keeps one byte, so "\400", which is
                // 256, becomes 0.
                for (int n = 0; n < 3 && is_octal_digit(*digit); n++, digit++)
                    value = value * 8 + static_cast<unsigned>(*digit - '0');
                tail = add_text_with_byte(tail, run, static_cast<size_t>(scan - run),
                                          static_cast<char>(value & 0xff), compiled);
                run = scan = digit;
            } else if (escape_byte(next) >= 0) {
                tail = add_text_with_byte(tail, run, static_cast<size_t>(scan - run),
                                          static_cast<char>(escape_byte(next)), compiled);
                run = scan = scan + 2;
            } else if (next == 'c') {
                // Added even when the run is empty, since its kind is what ends the output. The
                // rest of the format is not scanned, so an unknown or unfinished directive there
                // goes unmentioned.
                add_segment(tail, run, static_cast<size_t>(scan - run), KIND_HALT, 0, 0, compiled);
                // A format ended this way that needs the status costs at least COST_STAT_INFO,
                // whatever its directives gave.
                if (compiled->need_stat)
                    raise_cost(compiled, COST_STAT_INFO);
                return true;
            } else if (next == '%') {
                // Kept as typed; the "%" is literal text and must not reach the
                // format of the next directive.
                add_warning(compiled, true, next);
                tail = add_segment(tail, run, static_cast<size_t>(scan + 2 - run), KIND_TEXT, 0, 0,
                                   compiled);
                run = scan = scan + 2;
            } else {
                add_warning(compiled, true, next);
                // The run is not closed, so the backslash and its letter are written as typed. At
                // the end of the format only one byte is skipped, so that the loop still meets the
                // NUL.
                scan += next == '\0' ? 1 : 2;
            }
            continue;
        }
        if (*scan != '%') {
            scan++;
            continue;
        }
        if (scan[1] == '\0') {
            compiled->unfinished = scan;
            return false;
        }
        if (scan[1] == '%') {
            // Closes the run after the first '%' and resumes after the second: "50%%" writes
            // "50%". Left in the run, that '%' would be taken by add_segment for the start of the
            // next directive.
            tail = add_segment(tail, run, static_cast<size_t>(scan + 1 - run), KIND_TEXT, 0, 0,
                               compiled);
            run = scan = scan + 2;
            continue;
        }
        const char *letter = scan + 1;
        // strchr also finds the terminating NUL, so without the first test this loop would run
        // past the end of the format.
        while (*letter != '\0' && strchr(flag_characters, *letter) != nullptr)
            letter++;
        // Only noted here and acted on once the letter is known, as an unknown letter gets a
        // warning instead of the error.
        bool oversized = skip_number_above_int(&letter);
        if (*letter == '.') {
            letter++;
            oversized |= skip_number_above_int(&letter);
        }
        // Runs from the start of the literal text up to the letter but without it; add_segment
        // puts the conversion character in its place.
        const size_t length = static_cast<size_t>(letter - run);
        if (*letter == '\0') {
            compiled->unfinished = scan;
            return false;
        }
        // An "%A" that ends the format lacks its second letter, so it is handled as an unknown
        // directive.
        const bool time_directive =
            strchr(time_directive_letters, *letter) != nullptr && letter[1] != '\0';
        if (strchr(directive_letters, *letter) == nullptr && !time_directive) {
            // "%5z" warns about 'z' and then writes "5z", as scanning resumes right after the '%'.
            add_warning(compiled, false, *letter);
            if (scan > run)
                tail = add_segment(tail, run, static_cast<size_t>(scan - run), KIND_TEXT, 0, 0,
                                   compiled);
            run = scan = scan + 1; // the "%" is dropped
        } else if (oversized) {
            compiled->oversized = scan;
            compiled->oversized_length =
                static_cast<size_t>(letter - scan) + (time_directive ? 2 : 1);
            return false;
        } else if (!time_directive) {
            tail = add_segment(tail, run, length, KIND_FORMAT, *letter, 0, compiled);
            run = scan = letter + 1;
        } else {
            tail = add_segment(tail, run, length, KIND_FORMAT, *letter, letter[1], compiled);
            run = scan = letter + 2;
        }
    }
    // An empty rest gets no segment; an empty format thus compiles to a null list and writes
    // nothing.
    if (scan > run)
        add_segment(tail, run, static_cast<size_t>(scan - run), KIND_TEXT, 0, 0, compiled);
    return true;
}

void free_compiled_format(CompiledFormat *compiled) {
    for (FormatSegment *seg = compiled->segments, *next; seg != nullptr; seg = next) {
        // Read before the segment that holds it is freed.
        next = seg->next_segment;
        free(seg->text);
        free(seg);
    }
    free(compiled->warnings);
    // Leaves nothing for a second call to free. The unfinished and oversized pointers are kept, as
    // they belong to the format string.
    compiled->segments = nullptr;
    compiled->warnings = nullptr;
    compiled->warning_count = 0;
}

bool parse_printf(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    // Moves past the format only when there is one; on failure *arg_ptr is unchanged.
    const char *format = argv[(*arg_ptr)++];
    return open_and_compile(entry, "/dev/stdout", format);
}

bool parse_fprintf(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *file = argv[(*arg_ptr)++];
    // The file name may be the last argument; the null that ends argv then shows that no format
    // follows.
    if (argv[*arg_ptr] == nullptr)
        return false;
    const char *format = argv[(*arg_ptr)++];
    return open_and_compile(entry, file, format);
}

bool pred_fprintf(Visit *visit, Predicate *pred_ptr) {
    const OutputFile *dest = pred_ptr->args.outfile;
    for (const FormatSegment *seg = dest->segments; seg != nullptr; seg = seg->next_segment) {
        switch (seg->kind) {
        case KIND_TEXT:
            write_bytes(dest, seg->text, static_cast<size_t>(seg->text_length));
            break;
        case KIND_HALT:
            write_bytes(dest, seg->text, static_cast<size_t>(seg->text_length));
            // Flushed for each file, so the text leaves the buffer before the walk goes on. Only
            // this file's line ends here; the next file starts again at the first segment.
            if (fflush_unlocked(dest->stream) == EOF)
                destination_failed(dest);
            return true;
        case KIND_FORMAT:
            write_directive(dest, seg, visit);
            break;
        }
    }
    // Failed writes go through destination_failed and do not change the result.
    return true;
}
