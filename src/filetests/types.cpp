/*
 * Turns the words after -type, -xtype and -perm into predicate nodes, and tests visited files
 * against them. The parse functions take the word at `*arg_ptr`, step past it, and end the program
 * through `error` when it is bad, so a node is inserted only for a valid word. A permission text
 * is compiled into a list of changes, which is then applied to an empty mode twice, for
 * directories and for other files; `pred_perm` just picks one of the two masks. The type letters
 * are held in a table for letter to bits and in a switch for the way back, and the two have to
 * agree.
 */
#include "filetests/types.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <error.h>

#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "util/state.h"
#include "util/status.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine   side   no print stat   type   rate   cost
    {pred_type,  false, false,    false, true,  0.95f, COST_TYPE, CLEAN_NOTHING},
    {pred_xtype, false, false,    true,  false, 0.95f, COST_TYPE, CLEAN_NOTHING},
    {pred_perm,  false, false,    true,  true,  0.01f, COST_STAT_INFO, CLEAN_NOTHING},
};
// clang-format on

struct TypeLetter {
    char letter;
    // A value of the S_IFMT field, to be compared whole and not bit by bit: on Linux S_IFBLK
    // (060000) contains the bits of S_IFDIR (040000).
    mode_t bits;
    // Becomes the node's `est_success_rate` in `parse_type_test`.
    float rate;
};

const TypeLetter type_letters[] = {
    {'b', S_IFBLK, 0.01f}, {'c', S_IFCHR, 0.01f}, {'d', S_IFDIR, 0.4f},   {'p', S_IFIFO, 0.01f},
    {'f', S_IFREG, 0.95f}, {'l', S_IFLNK, 0.1f},  {'s', S_IFSOCK, 0.01f},
};

// Null for a letter without a row, '\0' included.
const TypeLetter *find_type_letter(char letter) {
    for (const TypeLetter &t : type_letters)
        if (t.letter == letter)
            return &t;
    return nullptr;
}

// Shared by -type and -xtype, which differ only in `func`. When the word is missing it returns
// false and leaves `*arg_ptr` where it was.
bool parse_type_test(const ParserTableEntry *entry, char **argv, int *arg_ptr, PredFunc func) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    ++*arg_ptr;
    // Also catches the empty word. `error` with a nonzero status does not return, so the lookup
    // below sees exactly one letter.
    if (strlen(word) != 1)
        error(1, 0, "Arguments to -type should contain only one letter");
    const TypeLetter *type = find_type_letter(word[0]);
    if (type == nullptr)
        error(1, 0, "Unknown argument to -type: %c", word[0]);
    Predicate *node = insert_primary_with(entry, func);
    node->args.type = type->bits;
    node->est_success_rate = type->rate;
    return true;
}

bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}

// An octal mode: a single change that sets every bit to the value.
bool compile_octal_mode(const char *text, ModeChange *changes) {
    uint32_t value = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (!is_octal_digit(*p))
            return false;
        // "755" runs through 7, 61 and 493, which is 0755.
        value = value * 8 + static_cast<uint32_t>(*p - '0');
        // Checked after each digit, so a long text is refused before the value can wrap. Leading
        // zeros cost nothing: "0007777" is valid.
        if (value > 07777)
            return false;
    }
    // The last field marks a set-id bit as named only if the number sets it. "644" names neither,
    // so a directory at 06755 becomes 06644 while a file becomes 0644.
    changes[0] = {'=', MODE_PLAIN, 07777, value, (value & 06000) | 01777};
    changes[1] = {'\0', MODE_END, 0, 0, 0};
    return true;
}

// Each class carries its special bit along with its rwx bits; this is what lets `s` and `t` be
// limited by the user letters. 'a' is not handled here but in `compile_symbolic_mode`.
uint32_t who_bits(char c) {
    switch (c) {
    case 'u':
        return 04700;
    case 'g':
        return 02070;
    case 'o':
        return 01007;
    default:
        return 0;
    }
}

// `s` asks for both set-id bits and the user letters narrow it: u+s is 06000 & 04700, or 04000.
// 'X' yields 0 here, so the caller has to test for it first.
uint32_t perm_letter_bits(char c) {
    switch (c) {
    case 'r':
        return 0444;
    case 'w':
        return 0222;
    case 'x':
        return 0111;
    case 's':
        return 06000;
    case 't':
        return 01000;
    default:
        return 0;
    }
}

bool is_mode_operator(char c) {
    return c == '=' || c == '+' || c == '-';
}

// One operator and what follows it, from *p; leaves *p after it.
ModeChange compile_action(const char **p, uint32_t who_mask) {
    ModeChange change = {**p, MODE_PLAIN, who_mask, 0, 0};
    ++*p;
    const char c = **p;
    // Copying takes a single class letter. In "u=go" the 'o' is left unread, and the caller then
    // refuses the text.
    if (c == 'u' || c == 'g' || c == 'o') {
        change.action = MODE_COPY;
        // The mask drops the class's special bit, so a copy carries only read, write and execute.
        change.perm_bits = who_bits(c) & 0777;
        ++*p;
    } else {
        // May read no letters at all: "u=" is valid and leaves `perm_bits` at 0, which clears the
        // class.
        for (;; ++*p) {
            if (**p == 'X')
                change.action = MODE_X_IF_EXEC;
            else if (perm_letter_bits(**p) != 0)
                change.perm_bits |= perm_letter_bits(**p);
            else
                break;
        }
    }
    change.named_bits = who_mask != 0 ? change.perm_bits & who_mask : change.perm_bits;
    return change;
}

// A comma-separated list of clauses into `changes`, which has room for one change
// per operator character and the end marker.
bool compile_symbolic_mode(const char *text, ModeChange *changes) {
    if (*text == '\0')
        return false;
    size_t count = 0;
    const char *p = text;
    for (;;) {
        uint32_t who_mask = 0;
        // 'a' selects all twelve bits, and letters after it cannot narrow that.
        for (; *p == 'u' || *p == 'g' || *p == 'o' || *p == 'a'; p++)
            who_mask = *p == 'a' ? 07777 : who_mask | who_bits(*p);
        // Each clause needs an operator. This refuses a bare "u", and also "u+x,", where the scan
        // stands at the end of the text after the comma.
        if (!is_mode_operator(*p))
            return false;
        // Operators in a row share the user letters: "g+u-w" makes two changes, both for the
        // group.
        while (is_mode_operator(*p))
            changes[count++] = compile_action(&p, who_mask);
        if (*p == '\0')
            break;
        if (*p != ',')
            return false;
        p++;
    }
    changes[count] = {'\0', MODE_END, 0, 0, 0};
    return true;
}

// Each of read, write and execute that `bits` holds, granted to every class.
uint32_t widen_to_all_classes(uint32_t bits) {
    // For g=u on 0750 the caller passes 0700; it widens to 0777, and the group's mask then leaves
    // 0070, giving 0770.
    return (bits & 0444 ? 0444 : 0) | (bits & 0222 ? 0222 : 0) | (bits & 0111 ? 0111 : 0);
}

} // namespace

const FamilyTraits type_traits = {rows, sizeof rows / sizeof rows[0]};

mode_t type_mode_of_letter(char letter) {
    const TypeLetter *type = find_type_letter(letter);
    return type != nullptr ? type->bits : 0;
}

char type_letter_of_mode(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return 'f';
    case S_IFDIR:
        return 'd';
    case S_IFLNK:
        return 'l';
    case S_IFSOCK:
        return 's';
    case S_IFBLK:
        return 'b';
    case S_IFCHR:
        return 'c';
    case S_IFIFO:
        return 'p';
    default:
        return 'U';
    }
}

// Each symbolic change consumes one operator character, so the count bounds the list. A valid
// octal text has no operators, and the two extra slots hold its one change and the end marker.
ModeChange *compile_mode(const char *text) {
    size_t operators = 0;
    for (const char *p = text; *p != '\0'; p++)
        if (is_mode_operator(*p))
            operators++;
    // An octal mode makes one change whatever its text.
    ModeChange *changes =
        static_cast<ModeChange *>(xreallocarray(nullptr, operators + 2, sizeof *changes));
    // The first character alone chooses the syntax: "64a" fails as octal, and "+022" fails as
    // symbolic because a digit is no permission letter.
    const bool valid = is_octal_digit(text[0]) ? compile_octal_mode(text, changes)
                                               : compile_symbolic_mode(text, changes);
    if (!valid) {
        free(changes);
        return nullptr;
    }
    return changes;
}

mode_t apply_mode_changes(mode_t start_mode, bool is_directory, mode_t umask,
                          const ModeChange *changes) {
    uint32_t mode = start_mode & 07777;
    // Changes act in order, each on the result of the one before. That is why "u+x,a+X" gives a
    // plain file 0111: the first change supplies the execute bit that X looks for.
    for (const ModeChange *c = changes; c->action != MODE_END; c++) {
        // A directory keeps the set-id bits a change does not name.
        const uint32_t kept = is_directory ? ~c->named_bits & 06000 : 0;
        uint32_t bits = c->perm_bits;
        if (c->action == MODE_X_IF_EXEC && ((mode & 0111) != 0 || is_directory))
            bits |= 0111;
        else if (c->action == MODE_COPY)
            bits = widen_to_all_classes(bits & mode);
        // The umask counts only when no user letters were written: +rw under 022 adds 0666 & ~022,
        // or 0644. Kept bits are taken out as well, so no operator touches them.
        bits &= ~kept & (c->who_mask != 0 ? c->who_mask : ~static_cast<uint32_t>(umask));
        switch (c->op) {
        case '+':
            mode |= bits;
            break;
        case '-':
            mode &= ~bits;
            break;
        // With user letters only their bits are replaced. g=rx on a directory at 02700 keeps its
        // set-group-id bit, which the change does not name, and ends at 02750.
        case '=':
            // Without user letters every bit is replaced.
            mode = (mode & ((c->who_mask != 0 ? ~c->who_mask : 0) | kept) & 07777) | bits;
            break;
        }
    }
    return static_cast<mode_t>(mode & 07777);
}

// `test` and `*rate` are complete only when PERM_ARG_OK is returned; a refusal may come after the
// kind was set but before the masks were.
PermArgError read_perm_argument(const char *word, bool posix_mode, PermissionTest *test,
                                float *rate, bool *warn_000) {
    *warn_000 = false;
    const char *mode_text = word;
    ModeChange *changes = nullptr;
    switch (word[0]) {
    case '-':
        test->kind = PERM_ALL_OF;
        *rate = 0.2f;
        mode_text = word + 1;
        break;
    case '/':
        // Decided before the text is compiled, so under POSIX rules even a bare "/" gives
        // PERM_ARG_POSIX and not PERM_ARG_INVALID.
        if (posix_mode)
            return PERM_ARG_POSIX;
        test->kind = PERM_ANY_OF;
        *rate = 0.3f;
        mode_text = word + 1;
        break;
    case '+':
        // A symbolic mode such as +w is taken whole; anything else means what
        // it means after a slash.
        changes = compile_mode(word);
        if (changes != nullptr) {
            test->kind = PERM_EXACTLY;
            *rate = 0.1f;
        } else if (posix_mode) {
            return PERM_ARG_POSIX;
        } else {
            test->kind = PERM_ANY_OF;
            *rate = 0.3f;
            mode_text = word + 1;
        }
        break;
    default:
        test->kind = PERM_EXACTLY;
        *rate = 0.01f;
        break;
    }
    // Still null unless a '+' word compiled whole.
    if (changes == nullptr)
        changes = compile_mode(mode_text);
    if (changes == nullptr)
        return PERM_ARG_INVALID;
    // Starting from 0 with no umask makes the masks depend on the text alone. "u=X" gives 0 for
    // files and 0100 for directories.
    test->mode_file = apply_mode_changes(0, false, 0, changes);
    test->mode_dir = apply_mode_changes(0, true, 0, changes);
    free(changes);
    // Restricted to the slash form: "+000" stays PERM_ANY_OF without a warning, and `pred_perm`
    // lets its empty mask match.
    if (word[0] == '/' && test->mode_file == 0 && test->mode_dir == 0) {
        // Once this matched nothing; now it means what -000 means.
        *warn_000 = true;
        test->kind = PERM_ALL_OF;
        *rate = 0.9986f;
    }
    return PERM_ARG_OK;
}

bool parse_type(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_type_test(entry, argv, arg_ptr, pred_type);
}

bool parse_xtype(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_type_test(entry, argv, arg_ptr, pred_xtype);
}

bool parse_perm(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    ++*arg_ptr;
    PermissionTest test;
    float rate;
    bool warn_000;
    // Both refusals end the program in `error`, so the code after the switch runs only with `test`
    // and `rate` filled in.
    switch (read_perm_argument(word, options.posix_mode, &test, &rate, &warn_000)) {
    case PERM_ARG_OK:
        break;
    case PERM_ARG_POSIX:
        error(1, 0, "Mode %s is not valid when POSIXLY_CORRECT is on.", quote_for_message(0, word));
        break;
    case PERM_ARG_INVALID:
        error(1, 0, "invalid mode %s", quote_for_message(0, word));
        break;
    }
    // A status of 0 makes `error` print and return, and parsing goes on.
    if (warn_000)
        error(0, 0,
              "warning: you have specified a mode pattern %s (which is equivalent to /000). The "
              "meaning of -perm /000 has now been changed to be consistent with -perm -000; that "
              "is, while it used to match no files, it now matches all files.",
              word);
    Predicate *node = insert_primary(entry);
    node->args.perm = new_args(test);
    node->est_success_rate = rate;
    return true;
}

bool pred_type(Visit *visit, Predicate *pred_ptr) {
    // A zero `file_type` never matches, even when a status is at hand.
    if (visit->file_type == 0)
        return false;
    const mode_t mode = visit->have_stat ? visit->status.st_mode : visit->file_type;
    return (mode & S_IFMT) == pred_ptr->args.type;
}

// Looks at the side of a link that the walk did not: the link itself when links are followed, its
// target when they are not.
bool pred_xtype(Visit *visit, Predicate *pred_ptr) {
    const bool following = follows_links(visit);
    struct stat other;
    const int result = following
                           ? stat_nofollow(visit->dir_fd, visit->access_name, visit->depth, &other)
                           : stat_follow(visit->dir_fd, visit->access_name, visit->depth, &other);
    if (result != 0) {
        // `errno` is read before any other call can change it. If the name is gone while links are
        // followed, the type already known for the visit decides.
        if (following && errno == ENOENT)
            return pred_type(visit, pred_ptr);
        report_file_error(visit->path);
        return false;
    }
    // Placed after the stat call, so a failure there is still reported for an entry with a zero
    // `file_type`.
    if (visit->file_type == 0)
        return false;
    return (other.st_mode & S_IFMT) == pred_ptr->args.type;
}

bool pred_perm(Visit *visit, Predicate *pred_ptr) {
    const PermissionTest &test = *pred_ptr->args.perm;
    const uint32_t mode = visit->status.st_mode;
    const uint32_t mask = S_ISDIR(mode) ? test.mode_dir : test.mode_file;
    switch (test.kind) {
    case PERM_ALL_OF:
        return (mode & mask) == mask;
    case PERM_ANY_OF:
        // The test for an empty mask is needed because `mode & 0` is never nonzero. It is reached
        // with "/u+X", whose file mask is 0: every entry that is not a directory passes.
        return mask == 0 || (mode & mask) != 0;
    case PERM_EXACTLY:
        // All twelve bits count, so 04644 does not match an exact 0644.
        return (mode & 07777) == mask;
    }
    return false;
}
