/*
 * Builds and evaluates the tests that match a shell pattern against a base name, a whole path or a
 * symbolic link's target. At parse time a shared helper per group takes the pattern word from
 * argv, adds a node, and stores the pattern and a starting success rate in it. At run time the
 * pred_ routines hand that pattern and a case flag to glob_matches, through a helper where the
 * text to match must first be found. The nodes point at the argv words themselves, so those words
 * must stay unchanged while the nodes are in use.
 */
#include "filetests/names.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <error.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/glob.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine    side   no print stat   type   rate   cost
    {pred_name,   false, false,    false, false, 0.1f,  COST_NOTHING},
    {pred_iname,  false, false,    false, false, 0.1f,  COST_NOTHING},
    {pred_path,   false, false,    false, false, 0.1f,  COST_NOTHING},
    {pred_ipath,  false, false,    false, false, 0.1f,  COST_NOTHING},
    {pred_lname,  false, false,    true,  true,  0.01f, COST_LINK_NAME},
    {pred_ilname, false, false,    true,  true,  0.01f, COST_LINK_NAME},
};
// clang-format on

bool fnmatch_checked = false;

// Probes fnmatch with an equal pair, a pair that differs in case, and the same pair under
// FNM_CASEFOLD. A wrong answer ends the program with status 1; the flag is set only after success,
// so the probes run once.
void check_fnmatch() {
    if (fnmatch_checked)
        return;
    if (fnmatch("foo", "foo", 0) != 0 || fnmatch("Foo", "foo", 0) == 0 ||
        fnmatch("Foo", "foo", FNM_CASEFOLD) != 0)
        error(1, 0, "sanity check of the fnmatch() library function failed.");
    fnmatch_checked = true;
}

// Feeds the rate estimate only, so it can be rough: an escaped star, as in a\*b, still counts as a
// wildcard.
bool has_wildcard(const char *pattern) {
    return strpbrk(pattern, "*?[") != nullptr;
}

// A base name holds no slash unless it is the root's own name, hence "probably" in the text. This
// is advice: error with status 0 returns and the test is still added.
void warn_about_slash(const ParserTableEntry *entry, const char *pattern) {
    if (!options.warnings || strchr(pattern, '/') == nullptr)
        return;
    error(0, 0,
          "warning: Unix filenames usually don't contain slashes (though pathnames do).  That "
          "means that '-%s %s' will probably evaluate to false all the time on this system.  You "
          "might find the '-wholename' test more useful, or perhaps '-samefile'.  Alternatively, "
          "if you are using Nybo grep, you could use 'duve ... -print0 | grep -FzZ %s'.",
          entry->parser_name, quote_for_message(0, pattern), quote_for_message(1, pattern));
}

// The pattern word, consumed; null when there is none.
const char *take_pattern(char **argv, int *arg_ptr) {
    // The position moves only when a word is there, so a failed parse leaves *arg_ptr as it was.
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return nullptr;
    return argv[(*arg_ptr)++];
}

// Keeps the pointer, not a copy of the text.
Predicate *insert_pattern_node(Predicate *node, const char *pattern, bool link_target) {
    node->args.text = pattern;
    node->est_success_rate = pattern_success_rate(pattern, link_target);
    return node;
}

// The pattern is taken before the node is inserted, so a missing word returns false without
// leaving a node behind.
bool parse_base_name_test(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *pattern = take_pattern(argv, arg_ptr);
    if (pattern == nullptr)
        return false;
    check_fnmatch();
    warn_about_slash(entry, pattern);
    insert_pattern_node(insert_primary(entry), pattern, false);
    return true;
}

// The routine is passed in because two spellings share it: -path and -wholename both use
// pred_path, -ipath and -iwholename both use pred_ipath.
bool parse_path_test(const ParserTableEntry *entry, char **argv, int *arg_ptr, PredFunc func,
                     bool sanity_check) {
    const char *pattern = take_pattern(argv, arg_ptr);
    if (pattern == nullptr)
        return false;
    if (sanity_check)
        check_fnmatch();
    insert_pattern_node(insert_primary_with(entry, func), pattern, false);
    return true;
}

bool parse_link_test(const ParserTableEntry *entry, char **argv, int *arg_ptr, bool sanity_check) {
    const char *pattern = take_pattern(argv, arg_ptr);
    if (pattern == nullptr)
        return false;
    if (sanity_check)
        check_fnmatch();
    insert_pattern_node(insert_primary(entry), pattern, true);
    return true;
}

// Uses the visit's own base name when it has one, and otherwise cuts the name out of the path.
bool match_base_name(const Visit *visit, const char *pattern, int flags) {
    // Below a start point the path ends in "/" and the entry's name.
    if (visit->base_name != nullptr)
        return glob_matches(pattern, visit->base_name, flags);
    size_t length;
    const char *base = base_name_for_match(visit->path, &length);
    // Nothing was cut off the end, so the tail of the path is already a terminated string and can
    // be matched in place.
    if (base[length] == '\0')
        return glob_matches(pattern, base, flags);

    // Trailing slashes to cut: match a copy.
    char local[256];
    // The strict comparison leaves room for the terminator: a name of 255 bytes uses the local
    // buffer, one of 256 goes to the heap. For "dir//" the copy is "dir".
    char *copy = length < sizeof local ? local : static_cast<char *>(xmalloc(length + 1));
    memcpy(copy, base, length);
    copy[length] = '\0';
    const bool matched = glob_matches(pattern, copy, flags);
    if (copy != local)
        free(copy);
    return matched;
}

// The type check comes first because readlinkat fails on anything but a link, and read_link_target
// would report that as an error. It relies on visit->status being filled in. An unreadable link is
// reported and then counts as no match.
bool match_link_target(const Visit *visit, const char *pattern, int flags) {
    if (!S_ISLNK(visit->status.st_mode))
        return false;
    char *target = read_link_target(visit->path, visit->dir_fd, visit->access_name);
    if (target == nullptr)
        return false;
    const bool matched = glob_matches(pattern, target, flags);
    free(target);
    return matched;
}

} // namespace

const FamilyTraits name_traits = {rows, sizeof rows / sizeof rows[0]};

// Even a link pattern with a wildcard (0.08) is estimated below a plain name (0.1).
float pattern_success_rate(const char *pattern, bool link_target) {
    if (link_target)
        return has_wildcard(pattern) ? 0.08f : 0.01f;
    return has_wildcard(pattern) ? 0.8f : 0.1f;
}

// Returns a pointer into `path`, which need not be terminated at *length. For "//usr//" the
// trailing slashes move `end` from 7 to 5, the last slash before that is at index 1, and the
// result is "usr" with length 3.
const char *base_name_for_match(const char *path, size_t *length) {
    const size_t path_length = strlen(path);
    size_t end = path_length;
    while (end > 0 && path[end - 1] == '/')
        end--;
    if (end == 0) {
        // Only slashes (or nothing): two slashes name a root of their own.
        *length = path_length == 2 ? 2 : (path_length == 0 ? 0 : 1);
        return path;
    }
    // The search stops at `end`; otherwise it would find a trailing slash and give an empty name.
    const char *slash = static_cast<const char *>(memrchr(path, '/', end));
    const char *base = slash != nullptr ? slash + 1 : path;
    *length = static_cast<size_t>(path + end - base);
    return base;
}

// Starts with 256 bytes and doubles until the target fits, reading it from the beginning each
// time. The caller frees the result.
char *read_link_target(const char *pathname, int dir_fd, const char *access_name) {
    size_t size = 256;
    char *buffer = nullptr;
    for (;;) {
        buffer = static_cast<char *>(xrealloc(buffer, size));
        const ssize_t n = readlinkat(dir_fd, access_name, buffer, size);
        if (n < 0) {
            // Reported before the free, which may change errno.
            report_file_error(pathname);
            free(buffer);
            return nullptr;
        }
        // readlinkat cuts a long target silently and adds no terminator. Only a count below `size`
        // proves that the target is whole and leaves a byte for the terminator, so a target of
        // exactly 256 bytes takes a second read.
        if (static_cast<size_t>(n) < size) {
            buffer[n] = '\0';
            return buffer;
        }
        // The target may have been cut: try again with more room.
        if (size > SIZE_MAX / 2)
            xalloc_die();
        // Cannot wrap, since a size above half of SIZE_MAX was stopped just before.
        size *= 2;
    }
}

bool parse_name(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_base_name_test(entry, argv, arg_ptr);
}

// Takes the same steps as parse_name; what differs is the table entry, from which the node is
// made.
bool parse_iname(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_base_name_test(entry, argv, arg_ptr);
}

bool parse_path(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_path_test(entry, argv, arg_ptr, pred_path, false);
}

bool parse_wholename(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_path_test(entry, argv, arg_ptr, pred_path, false);
}

bool parse_ipath(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_path_test(entry, argv, arg_ptr, pred_ipath, true);
}

bool parse_iwholename(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_path_test(entry, argv, arg_ptr, pred_ipath, true);
}

bool parse_lname(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_link_test(entry, argv, arg_ptr, true);
}

bool parse_ilname(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_link_test(entry, argv, arg_ptr, false);
}

bool pred_name(Visit *visit, Predicate *pred_ptr) {
    return match_base_name(visit, pred_ptr->args.text, 0);
}

bool pred_iname(Visit *visit, Predicate *pred_ptr) {
    return match_base_name(visit, pred_ptr->args.text, FNM_CASEFOLD);
}

// Matches the whole path as it stands, trailing slashes included.
bool pred_path(Visit *visit, Predicate *pred_ptr) {
    return glob_matches(pred_ptr->args.text, visit->path, 0);
}

bool pred_ipath(Visit *visit, Predicate *pred_ptr) {
    return glob_matches(pred_ptr->args.text, visit->path, FNM_CASEFOLD);
}

bool pred_lname(Visit *visit, Predicate *pred_ptr) {
    return match_link_target(visit, pred_ptr->args.text, 0);
}

bool pred_ilname(Visit *visit, Predicate *pred_ptr) {
    return match_link_target(visit, pred_ptr->args.text, FNM_CASEFOLD);
}
