/*
 * Turns the operand of a time test into a reference stamp and a comparison kind, then checks the
 * timestamps of visited files against them. While the command line is read, a parse routine
 * computes the stamp, either as an offset back from an origin or from a reference file or date,
 * inserts a node holding it and moves *arg_ptr past what it used. During the walk the matching
 * pred routine picks one timestamp of the file and hands it to compare_time_window, which holds
 * the comparison rules for all these tests. A parse routine that returns false leaves *arg_ptr
 * where it was.
 */
#include "filetests/times.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>

#include "filetests/dateparse.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/internal_error.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "util/status.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine     side   no print stat  type  rate   cost
    {pred_atime,   false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_ctime,   false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_mtime,   false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_amin,    false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_cmin,    false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_mmin,    false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_used,    false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_newer,   false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_anewer,  false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_cnewer,  false, false,    true, true, 0.01f, COST_STAT_INFO},
    {pred_newerXY, false, false,    true, true, 0.01f, COST_STAT_INFO},
};
// clang-format on

constexpr int64_t DAY_SECONDS = 86400;
constexpr int64_t MINUTE_SECONDS = 60;
constexpr long BILLION = 1000000000;

// 2^63: the first double beyond the time type's range on either side.
constexpr double TIME_LIMIT = 9223372036854775808.0;

// Both formats take one %s, which reference_from_word fills with the operand without its sign.
const char *days_overflow = "arithmetic overflow while converting %s days to a number of seconds";
const char *minutes_overflow =
    "arithmetic overflow while converting %s minutes to a number of seconds";

// The number after the sign: strtod syntax, all of it, finite or infinite.
bool read_amount(const char *text, double *value) {
    // strtod on an empty string stops at the terminating NUL, which the check below would accept
    // as a complete number, so a lone "+" or "-" has to be refused here.
    if (*text == '\0')
        return false;
    char *end;
    // strtod sets errno only on a range error and never clears it, so a stale ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    *value = strtod(text, &end);
    if (*end != '\0' || std::isnan(*value))
        return false;
    // "1e999" overflows to infinity with ERANGE and is refused as a bad number, while "1e-999"
    // rounds to 0 and is accepted. A written "inf" raises no ERANGE and passes;
    // compute_reference_time then reports it as an overflow.
    return !(errno == ERANGE && *value != 0.0);
}

// Strictly later: equal stamps give false. Nanoseconds count only when the seconds are equal, so
// both stamps need tv_nsec in the range 0 to 999,999,999.
bool later(struct timespec a, struct timespec b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The stamp of a relative test, or a stop with its overflow message.
bool reference_from_word(const char *word, struct timespec origin, int64_t unit_seconds,
                         const char *overflow_format, ReferenceTime *ref) {
    switch (compute_reference_time(word, origin, unit_seconds, ref)) {
    case REFERENCE_OK:
        return true;
    case REFERENCE_BAD_NUMBER:
        return false;
    case REFERENCE_OVERFLOW:
        // A nonzero first argument makes error() exit, so false reaches the caller only for a bad
        // number. The sign is skipped in the message: "+5" is shown as 5.
        error(1, 0, overflow_format, word + (*word == '+' || *word == '-'));
        break;
    }
    return false;
}

// Shared by the tests that take one operand. `used` only selects how the success rate is
// estimated. The caller sets xval in `ref` beforehand and advances *arg_ptr itself.
Predicate *insert_reference(const ParserTableEntry *entry, const ReferenceTime &ref, bool used) {
    Predicate *node = insert_primary(entry);
    node->args.reftime = new_args(ref);
    node->est_success_rate = time_success_rate(&ref, options.day_start, used);
    return node;
}

// The text from ctime ends in a newline, so the format adds none and the fallback brings its own.
void write_ctime_line(time_t seconds) {
    const char *text = ctime(&seconds);
    fprintf(stderr, "%ju %s", static_cast<uintmax_t>(seconds), text != nullptr ? text : "?\n");
}

void show_day_test(const Predicate *node) {
    // Indexed by ref.kind, so the rows must stay in the order of the ComparisonKind values.
    static const char *const kinds[][2] = {{"gt", " >"}, {"lt", " <"}, {"eq", ">="}};
    const ReferenceTime &ref = *node->args.reftime;
    fprintf(stderr, "inserting %s\n", node->p_name);
    fprintf(stderr, "    type: %s    %s  ", kinds[ref.kind][0], kinds[ref.kind][1]);
    write_ctime_line(ref.stamp.tv_sec);
    // An exact-day test has two ends, so the end of its window, one day after the stamp, is
    // printed too.
    if (ref.kind == COMP_EQ) {
        fputs("                 <  ", stderr);
        write_ctime_line(ref.stamp.tv_sec + DAY_SECONDS);
    }
}

bool parse_minute_test(const ParserTableEntry *entry, char **argv, int *arg_ptr,
                       TimestampSelector xval) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    // Minutes are counted back from one day after day_start. With day_start at 1,000,000, the word
    // "5" gives the origin 1,086,400 and the stamp 1,086,100, and matches times after that up to
    // 1,086,160.
    struct timespec origin = options.day_start;
    origin.tv_sec += DAY_SECONDS;
    ReferenceTime ref = {};
    if (!reference_from_word(word, origin, MINUTE_SECONDS, minutes_overflow, &ref))
        return false;
    // compute_reference_time writes only the kind and the stamp, so the selector is filled in
    // here.
    ref.xval = xval;
    insert_reference(entry, ref, false);
    ++*arg_ptr;
    return true;
}

// The status of a reference file, as the symbolic-link mode in force says.
void reference_status(const char *name, struct stat *buf) {
    // AT_FDCWD resolves a relative name against the directory that is current during parsing.
    // Callers read *buf without a check, so this relies on die_on_file_error not returning.
    if (options.stat_fn(AT_FDCWD, name, 0, buf) != 0)
        die_on_file_error(name);
}

bool parse_file_reference(const ParserTableEntry *entry, char **argv, int *arg_ptr,
                          TimestampSelector xval) {
    const char *name = argv[*arg_ptr];
    if (name == nullptr)
        return false;
    struct stat buf;
    reference_status(name, &buf);
    // The reference file always contributes its modification time, for -anewer and -cnewer as
    // well; xval names the stamp of the visited file. COMP_GT is strict, so a file with exactly
    // the reference's stamp does not match.
    const ReferenceTime ref = {xval, COMP_GT, buf.st_mtim};
    insert_reference(entry, ref, false);
    ++*arg_ptr;
    return true;
}

// `y` must be a letter that timestamp_letter accepts. With 't' the word is a date and no file is
// examined; otherwise it names a file whose status is read.
struct timespec reference_stamp(char y, const char *word) {
    if (y == 't') {
        struct timespec stamp;
        if (!parse_date_text(&stamp, word, &options.start_time))
            error(1, 0, "I cannot figure out how to interpret %s as a date or time",
                  quote_for_message(0, word));
        return stamp;
    }
    struct stat buf;
    reference_status(word, &buf);
    switch (y) {
    case 'a':
        return buf.st_atim;
    case 'c':
        return buf.st_ctim;
    case 'm':
        return buf.st_mtim;
    // Only 'B' gets here, as parse_newerXY has already refused unknown letters.
    default: {
        struct timespec birth;
        if (!read_birth_time(AT_FDCWD, word, &buf, &birth))
            error(1, 0, "Cannot obtain birth time of file %s", quote_for_message(0, word));
        return birth;
    }
    }
}

} // namespace

const FamilyTraits time_traits = {rows, sizeof rows / sizeof rows[0]};

// The stamp is the origin minus the amount times the unit. *ref is written only on success.
ReferenceError compute_reference_time(const char *word, struct timespec origin,
                                      int64_t unit_seconds, ReferenceTime *ref) {
    const char *number = word;
    ComparisonKind kind = COMP_EQ;
    // The signs look reversed because the amount is an age: "+2" means older than two units, so
    // the file's time must be earlier than the stamp.
    if (*number == '+') {
        kind = COMP_LT;
        ++number;
    } else if (*number == '-') {
        kind = COMP_GT;
        ++number;
    }
    double value;
    if (!read_amount(number, &value))
        return REFERENCE_BAD_NUMBER;
    const double offset = value * static_cast<double>(unit_seconds);
    const double whole = std::trunc(offset);
    const double seconds = static_cast<double>(origin.tv_sec) - whole;
    // Tested before the cast, since converting an out-of-range double to an integer is undefined.
    // Infinite amounts also end here, before offset - whole could become NaN.
    if (!(seconds > -TIME_LIMIT && seconds < TIME_LIMIT))
        return REFERENCE_OVERFLOW;
    time_t stamp_seconds = static_cast<time_t>(seconds);
    // A non-negative amount must not put the stamp after the origin, and a negative one, as in
    // "--1", must put it later. A result on the wrong side counts as overflow.
    if (whole >= 0 ? stamp_seconds > origin.tv_sec : stamp_seconds <= origin.tv_sec)
        return REFERENCE_OVERFLOW;
    const double nanos = (offset - whole) * static_cast<double>(BILLION);
    long stamp_nanos = static_cast<long>(static_cast<double>(origin.tv_nsec) - nanos);
    // Borrows a second when the fraction exceeds the origin's nanoseconds. From {1,000,000, 0},
    // "0.125" minutes is 7.5 s: the seconds become 999,993 and the nanoseconds -500,000,000, which
    // the borrow turns into {999,992, 500,000,000}.
    if (nanos > static_cast<double>(origin.tv_nsec)) {
        stamp_nanos += BILLION;
        --stamp_seconds;
    } else if (stamp_nanos >= BILLION) {
        // A negative fraction (a sign inside the number) carries the other way.
        stamp_nanos -= BILLION;
        ++stamp_seconds;
    }
    ref->kind = kind;
    ref->stamp = {stamp_seconds, stamp_nanos};
    return REFERENCE_OK;
}

// Only COMP_EQ uses `window`; the other kinds compare strictly with the stamp.
bool compare_time_window(struct timespec t, const ReferenceTime *ref, int64_t window) {
    const struct timespec r = ref->stamp;
    switch (ref->kind) {
    case COMP_GT:
        return later(t, r);
    case COMP_LT:
        return later(r, t);
    case COMP_EQ: {
        const double x =
            difftime(t.tv_sec, r.tv_sec) + static_cast<double>(t.tv_nsec - r.tv_nsec) * 0.000000001;
        // The window excludes its start and includes its end. With a stamp of 1000 and a window of
        // 60, 1000 fails, 1000.5 and 1060 match, and 1060.5 fails.
        return x > 0 && x <= static_cast<double>(window);
    }
    }
    return false;
}

float time_success_rate(const ReferenceTime *ref, struct timespec day_start, bool used) {
    // Normally the age of the stamp relative to day_start; with `used` the stamp is itself a span,
    // so day_start plays no part.
    const int64_t seconds = used ? static_cast<int64_t>(ref->stamp.tv_sec)
                                 : static_cast<int64_t>(day_start.tv_sec) - ref->stamp.tv_sec;
    // Integer division drops part days: 86,399 s counts as 0 days and gives 0.01, 172,800 s as 2
    // days and gives 0.39. Negative ages also give 0.01.
    const double days = static_cast<double>(seconds / DAY_SECONDS);
    if (days < 0.1)
        return 0.01f;
    if (days < 1)
        return 0.3f;
    if (days <= 100)
        return 0.39f;
    return 0.3f;
}

// Case matters: birth time is 'B', and 'b' is refused. *xval is left untouched for an unknown
// letter.
bool timestamp_letter(char letter, TimestampSelector *xval) {
    switch (letter) {
    case 'a':
        *xval = XVAL_ATIME;
        return true;
    case 'B':
        *xval = XVAL_BIRTHTIME;
        return true;
    case 'c':
        *xval = XVAL_CTIME;
        return true;
    case 'm':
        *xval = XVAL_MTIME;
        return true;
    case 't':
        *xval = XVAL_TIME;
        return true;
    default:
        return false;
    }
}

bool parse_time(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    struct timespec origin = options.day_start;
    // "-N" moves the origin to the last second of the day that starts at day_start. With day_start
    // at 1,000,000, "-1" gives the stamp 999,999 and matches anything later, while "1" gives
    // 913,600 and matches times after that up to 1,000,000.
    if (*word == '-')
        origin.tv_sec += DAY_SECONDS - 1;
    ReferenceTime ref = {};
    if (!reference_from_word(word, origin, DAY_SECONDS, days_overflow, &ref))
        return false;
    const Predicate *node = insert_reference(entry, ref, false);
    ++*arg_ptr;
    if (options.debug_flags & DEBUG_TREE)
        show_day_test(node);
    return true;
}

bool parse_amin(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_minute_test(entry, argv, arg_ptr, XVAL_ATIME);
}

bool parse_cmin(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_minute_test(entry, argv, arg_ptr, XVAL_CTIME);
}

bool parse_mmin(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_minute_test(entry, argv, arg_ptr, XVAL_MTIME);
}

bool parse_used(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    // The origin is zero because pred_used compares a gap between two stamps, not a moment. Unlike
    // the other relative tests, a bad number stops the program here instead of returning false.
    ReferenceTime ref = {};
    if (!reference_from_word(word, {0, 0}, DAY_SECONDS, days_overflow, &ref))
        error(1, 0, "Invalid argument %s to -used", word);
    insert_reference(entry, ref, true);
    ++*arg_ptr;
    return true;
}

bool parse_newer(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_file_reference(entry, argv, arg_ptr, XVAL_MTIME);
}

bool parse_anewer(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_file_reference(entry, argv, arg_ptr, XVAL_ATIME);
}

bool parse_cnewer(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_file_reference(entry, argv, arg_ptr, XVAL_CTIME);
}

// Starts on the primary's own word, -newerXY.
bool parse_newerXY(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *primary = argv[*arg_ptr];
    TimestampSelector x, y;
    // Eight characters are "-newer" plus the two letters, and the length is checked before either
    // is indexed. 't' is refused as the first letter because a visited file has no such stamp to
    // compare; as the second it makes the operand a date.
    if (primary == nullptr || strlen(primary) != 8 || strncmp(primary, "-newer", 6) != 0 ||
        primary[6] == 't' || !timestamp_letter(primary[6], &x) || !timestamp_letter(primary[7], &y))
        return false;
    // The primary itself is not null, so this reads at worst the null that ends argv.
    const char *word = argv[*arg_ptr + 1];
    if (word == nullptr)
        error(1, 0, "The %s test needs an argument", quote_for_message(0, primary));
    // Two steps are needed, one past the primary here and one past its operand at the end.
    ++*arg_ptr;
    Predicate *node = insert_primary(entry);
    const ReferenceTime ref = {x, COMP_GT, reference_stamp(primary[7], word)};
    node->args.reftime = new_args(ref);
    node->est_success_rate = time_success_rate(&ref, options.day_start, false);
    ++*arg_ptr;
    return true;
}

// The file's stamp is fixed by the routine, here and in the tests below; only pred_newerXY
// consults xval.
bool pred_atime(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_atim, pred_ptr->args.reftime, DAY_SECONDS);
}

bool pred_ctime(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_ctim, pred_ptr->args.reftime, DAY_SECONDS);
}

bool pred_mtime(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_mtim, pred_ptr->args.reftime, DAY_SECONDS);
}

// Same comparison as the day tests, but an unsigned amount matches a window one minute long.
bool pred_amin(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_atim, pred_ptr->args.reftime, MINUTE_SECONDS);
}

bool pred_cmin(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_ctim, pred_ptr->args.reftime, MINUTE_SECONDS);
}

bool pred_mmin(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_mtim, pred_ptr->args.reftime, MINUTE_SECONDS);
}

// The gap from the last status change to the last access.
bool pred_used(Visit *visit, Predicate *pred_ptr) {
    struct timespec gap = {visit->status.st_atim.tv_sec - visit->status.st_ctim.tv_sec,
                           visit->status.st_atim.tv_nsec - visit->status.st_ctim.tv_nsec};
    // Each tv_nsec is below one second, so a single borrow is enough: {10, 100} less {8, 300} is
    // {2, -200}, which becomes {1, 999,999,800}. compare_time_window needs this form because it
    // compares seconds first.
    if (gap.tv_nsec < 0) {
        gap.tv_nsec += BILLION;
        --gap.tv_sec;
    }
    return compare_time_window(gap, pred_ptr->args.reftime, DAY_SECONDS);
}

// parse_file_reference stores COMP_GT, so the window passed here and in the two tests below has no
// effect.
bool pred_newer(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_mtim, pred_ptr->args.reftime, DAY_SECONDS);
}

bool pred_anewer(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_atim, pred_ptr->args.reftime, DAY_SECONDS);
}

bool pred_cnewer(Visit *visit, Predicate *pred_ptr) {
    return compare_time_window(visit->status.st_ctim, pred_ptr->args.reftime, DAY_SECONDS);
}

bool pred_newerXY(Visit *visit, Predicate *pred_ptr) {
    const ReferenceTime *ref = pred_ptr->args.reftime;
    struct timespec t = {};
    switch (ref->xval) {
    case XVAL_ATIME:
        t = visit->status.st_atim;
        break;
    case XVAL_CTIME:
        t = visit->status.st_ctim;
        break;
    case XVAL_MTIME:
        t = visit->status.st_mtim;
        break;
    case XVAL_BIRTHTIME:
        // A missing birth time is not fatal: error() with status 0 returns after the warning, and
        // the file simply does not match.
        if (!visited_birth_time(visit, &visit->status, &t)) {
            error(0, 0, "Warning: cannot determine birth time of file %s",
                  quote_for_message(0, visit->path));
            return false;
        }
        break;
    case XVAL_TIME:
        // parse_newerXY refuses 't' as the first letter, so a node it built never holds this
        // selector.
        internal_error("-newerXY compares a timestamp of the file");
    }
    return compare_time_window(t, ref, DAY_SECONDS);
}
