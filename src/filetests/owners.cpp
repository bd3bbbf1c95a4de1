#include "filetests/owners.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <error.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <unistd.h>

#include "filetests/mounts.h"
#include "filetests/numeric.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "text/dot_names.h"
#include "text/xalloc.h"
#include "util/diagnostics.h"
#include "util/options.h"
#include "walk/fts.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine        side   no print stat   type   rate     cost
    {pred_user,       false, false,    true,  true,  0.99f,   COST_STAT_INFO, CLEAN_NOTHING},
    {pred_group,      false, false,    true,  true,  0.99f,   COST_STAT_INFO, CLEAN_NOTHING},
    {pred_nouser,     false, false,    true,  true,  0.001f,  COST_STAT_INFO, CLEAN_NOTHING},
    {pred_nogroup,    false, false,    true,  true,  0.0001f, COST_STAT_INFO, CLEAN_NOTHING},
    {pred_readable,   false, false,    false, false, 0.9f,    COST_ACCESS_INFO, CLEAN_NOTHING},
    {pred_writable,   false, false,    false, false, 0.9f,    COST_ACCESS_INFO, CLEAN_NOTHING},
    {pred_executable, false, false,    false, false, 0.2f,    COST_ACCESS_INFO, CLEAN_NOTHING},
    {pred_samefile,   false, false,    true,  false, 0.01f,   COST_STAT_INFO, CLEAN_NOTHING},
    {pred_empty,      false, false,    true,  true,  0.01f,   COST_STAT_INFO, CLEAN_NOTHING},
    {pred_fstype,     false, false,    true,  true,  0.7f,    COST_STAT_INFO, CLEAN_NOTHING},
};
// clang-format on

// The names of the ids seen so far: an open-addressed table that never shrinks.
// A slot whose `known` is false is free; a known id without an account has a
// null name.
struct AccountSlot {
    uint32_t id;
    bool known;
    char *name;
};

struct AccountCache {
    AccountSlot *slots;
    size_t capacity; // a power of two, or 0 before the first lookup
    size_t used;
    // The id asked last: a walk meets the same owner many times in a row.
    bool have_last;
    uint32_t last_id;
    const char *last_name;
};

AccountCache user_cache;
AccountCache group_cache;

size_t home_slot(uint32_t id, size_t capacity) {
    return static_cast<size_t>((id * UINT64_C(0x9E3779B97F4A7C15)) >> 32) & (capacity - 1);
}

AccountSlot *find_slot(AccountSlot *slots, size_t capacity, uint32_t id) {
    for (size_t i = home_slot(id, capacity);; i = (i + 1) & (capacity - 1))
        if (!slots[i].known || slots[i].id == id)
            return &slots[i];
}

void grow(AccountCache *cache) {
    const size_t capacity = cache->capacity == 0 ? 16 : cache->capacity * 2;
    AccountSlot *slots = static_cast<AccountSlot *>(xcalloc(capacity, sizeof *slots));
    for (size_t i = 0; i < cache->capacity; i++)
        if (cache->slots[i].known)
            *find_slot(slots, capacity, cache->slots[i].id) = cache->slots[i];
    free(cache->slots);
    cache->slots = slots;
    cache->capacity = capacity;
}

const char *cached_name(AccountCache *cache, uint32_t id, char *(*lookup)(uint32_t)) {
    if (cache->have_last && cache->last_id == id)
        return cache->last_name;
    if (cache->used * 2 >= cache->capacity)
        grow(cache);
    AccountSlot *slot = find_slot(cache->slots, cache->capacity, id);
    if (!slot->known) {
        *slot = {id, true, lookup(id)};
        cache->used++;
    }
    cache->have_last = true;
    cache->last_id = id;
    cache->last_name = slot->name;
    return slot->name;
}

char *look_up_user(uint32_t id) {
    const struct passwd *pw = getpwuid(static_cast<uid_t>(id));
    return pw != nullptr ? xstrdup(pw->pw_name) : nullptr;
}

char *look_up_group(uint32_t id) {
    const struct group *gr = getgrgid(static_cast<gid_t>(id));
    return gr != nullptr ? xstrdup(gr->gr_name) : nullptr;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(const char *text) {
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++)
        if (!is_digit(*text))
            return false;
    return true;
}

// A run of decimal digits as an id of the type whose largest value is `largest`
// (uid_t or gid_t: every value either holds is an id); stops the program with
// the range error when the number is larger.
uint64_t read_owner_id(const char *digits, uint64_t largest) {
    uint64_t id;
    if (!read_unsigned_number(digits, &id) || id > largest)
        error(1, ERANGE, "%s", digits);
    return id;
}

bool can_access(const Visit *visit, int mode) {
    return faccessat(visit->dir_fd, visit->access_name, mode, 0) == 0;
}

// Opening the reference file must neither wait (a FIFO without a writer), nor
// take a terminal as the controlling one, nor pass the descriptor to commands.
constexpr int REFERENCE_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The descriptor -samefile holds on `name`, whose status is `st`; -1 when none
// is opened.
int open_reference(const char *name, const struct stat &st) {
    if (options.follow_mode != FOLLOW_NEVER)
        return open(name, REFERENCE_OPEN_FLAGS);
    if (options.nofollow_trusted)
        return open(name, REFERENCE_OPEN_FLAGS | O_NOFOLLOW);
    if (S_ISLNK(st.st_mode))
        return -1;
    return open(name, REFERENCE_OPEN_FLAGS);
}

// Fills `id` for the reference file `name` and leaves a descriptor on it when it
// can be held.
void identify_reference(const char *name, SameFileIdentity *id) {
    struct stat named;
    if (options.stat_fn(AT_FDCWD, name, 0, &named) != 0)
        die_on_file_error(name);
    const int fd = open_reference(name, named);
    id->fd = fd;
    id->ino = named.st_ino;
    id->dev = named.st_dev;
    if (fd < 0)
        return;

    struct stat opened;
    if (fstat(fd, &opened) != 0)
        die_on_file_error(name);
    struct stat again;
    if (options.stat_fn(AT_FDCWD, name, 0, &again) != 0)
        die_on_file_error(name);
    if (options.follow_mode != FOLLOW_NEVER || options.nofollow_trusted) {
        id->ino = opened.st_ino;
        id->dev = opened.st_dev;
        return;
    }
    // Without a trusted no-follow open, the descriptor is the file only if the
    // name still leads to it.
    if (S_ISLNK(again.st_mode) || again.st_dev != opened.st_dev || again.st_ino != opened.st_ino) {
        close(fd);
        id->fd = -1;
    }
    id->ino = again.st_ino;
    id->dev = again.st_dev;
}

// Whether the directory being visited holds nothing but "." and ".."; false after
// reporting a failure. The walk is about to read it, and has usually opened it: it
// answers from the records it reads anyway. Otherwise the records are read straight
// from a descriptor opened here: a directory stream would add a status call and two
// others to every directory.
bool directory_is_empty(const Visit *visit) {
    const char *pathname = visit->path;
    const int has_names = visit->walk_knows_names ? fts_entry_has_names(visit->walk) : -2;
    if (has_names >= 0)
        return has_names == 0;
    if (has_names == -1) {
        report_file_error(pathname);
        return false;
    }
    const int fd =
        openat(visit->dir_fd, visit->access_name, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report_file_error(pathname);
        return false;
    }
    // Room for "." and ".." and a name or two: the first other name decides.
    alignas(struct dirent64) char records[1024];
    bool empty = true;
    ssize_t n;
    while (empty && (n = getdents64(fd, records, sizeof records)) > 0)
        for (ssize_t pos = 0; pos < n;) {
            const auto *d = reinterpret_cast<const struct dirent64 *>(records + pos);
            if (!is_dot_or_dot_dot(d->d_name)) {
                empty = false;
                break;
            }
            pos += d->d_reclen;
        }
    // A directory that cannot be read to its end is not known to be empty.
    const bool read_failed = empty && n < 0;
    const int read_errno = errno;
    if (close(fd) != 0 || read_failed) {
        if (read_failed)
            errno = read_errno;
        report_file_error(pathname);
        return false;
    }
    return empty;
}

float fstype_success_rate(const char *name) {
    struct stat root;
    if (stat("/", &root) != 0)
        return 1.0f;
    return strcmp(filesystem_type(&root), name) == 0 ? 0.7f : 0.3f;
}

} // namespace

const FamilyTraits owner_traits = {rows, sizeof rows / sizeof rows[0]};

const char *user_name_of(uid_t uid) {
    return cached_name(&user_cache, static_cast<uint32_t>(uid), look_up_user);
}

const char *group_name_of(gid_t gid) {
    return cached_name(&group_cache, static_cast<uint32_t>(gid), look_up_group);
}

OwnerArgError read_user_argument(const char *word, uid_t *uid) {
    const struct passwd *pw = getpwnam(word);
    endpwent();
    if (pw != nullptr) {
        *uid = pw->pw_uid;
        return OWNER_ARG_OK;
    }
    if (all_digits(word)) {
        *uid = static_cast<uid_t>(read_owner_id(word, std::numeric_limits<uid_t>::max()));
        return OWNER_ARG_OK;
    }
    return *word == '\0' ? OWNER_ARG_EMPTY : OWNER_ARG_UNKNOWN;
}

OwnerArgError read_group_argument(const char *word, gid_t *gid, const char **suffix) {
    const struct group *gr = getgrnam(word);
    endgrent();
    if (gr != nullptr) {
        *gid = gr->gr_gid;
        return OWNER_ARG_OK;
    }
    const size_t digits = strspn(word, "0123456789");
    if (*word == '\0')
        return OWNER_ARG_EMPTY;
    if (digits == 0)
        return OWNER_ARG_UNKNOWN;
    if (word[digits] != '\0') {
        *suffix = word + digits;
        return OWNER_ARG_SUFFIX;
    }
    *gid = static_cast<gid_t>(read_owner_id(word, std::numeric_limits<gid_t>::max()));
    return OWNER_ARG_OK;
}

bool parse_user(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    ++*arg_ptr;
    uid_t uid = 0;
    switch (read_user_argument(word, &uid)) {
    case OWNER_ARG_OK:
        break;
    case OWNER_ARG_EMPTY:
        error(1, 0, "The argument to -user should not be empty");
        break;
    case OWNER_ARG_UNKNOWN:
    case OWNER_ARG_SUFFIX:
        error(1, 0, "%s is not the name of a known user", quote_for_message(0, word));
        break;
    }
    Predicate *node = insert_primary(entry);
    node->args.user_id = uid;
    node->est_success_rate = owner_id_success_rate(uid);
    return true;
}

bool parse_group(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *word = argv[*arg_ptr];
    if (word == nullptr)
        return false;
    ++*arg_ptr;
    gid_t gid = 0;
    const char *suffix = nullptr;
    switch (read_group_argument(word, &gid, &suffix)) {
    case OWNER_ARG_OK:
        break;
    case OWNER_ARG_EMPTY:
        error(1, 0, "argument to -group is empty, but should be a group name");
        break;
    case OWNER_ARG_UNKNOWN:
        error(1, 0, "%s is not the name of an existing group", quote_for_message(0, word));
        break;
    case OWNER_ARG_SUFFIX:
        error(1, 0,
              "%s is not the name of an existing group and it does not look like a numeric group "
              "ID because it has the unexpected suffix %s",
              quote_for_message(0, word), quote_for_message(1, suffix));
        break;
    }
    Predicate *node = insert_primary(entry);
    node->args.group_id = gid;
    node->est_success_rate = owner_id_success_rate(gid);
    return true;
}

bool parse_nouser(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool parse_nogroup(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool pred_user(Visit *visit, Predicate *pred_ptr) {
    return visit->status.st_uid == pred_ptr->args.user_id;
}

bool pred_group(Visit *visit, Predicate *pred_ptr) {
    return visit->status.st_gid == pred_ptr->args.group_id;
}

bool pred_nouser(Visit *visit, Predicate *) {
    return user_name_of(visit->status.st_uid) == nullptr;
}

bool pred_nogroup(Visit *visit, Predicate *) {
    return group_name_of(visit->status.st_gid) == nullptr;
}

bool parse_access(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool parse_samefile(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *name = argv[*arg_ptr];
    if (name == nullptr)
        return false;
    ++*arg_ptr;
    SameFileIdentity id;
    identify_reference(name, &id);
    insert_primary(entry)->args.samefile = new_args(id);
    return true;
}

bool parse_empty(const ParserTableEntry *entry, char **, int *) {
    insert_primary(entry);
    return true;
}

bool parse_fstype(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    const char *name = argv[*arg_ptr];
    if (name == nullptr)
        return false;
    ++*arg_ptr;
    Predicate *node = insert_primary(entry);
    node->args.text = name;
    node->est_success_rate = fstype_success_rate(name);
    return true;
}

bool pred_readable(Visit *visit, Predicate *) {
    return can_access(visit, R_OK);
}

bool pred_writable(Visit *visit, Predicate *) {
    return can_access(visit, W_OK);
}

bool pred_executable(Visit *visit, Predicate *) {
    return can_access(visit, X_OK);
}

bool pred_samefile(Visit *visit, Predicate *pred_ptr) {
    const SameFileIdentity &id = *pred_ptr->args.samefile;
    return visit->status.st_ino == id.ino && visit->status.st_dev == id.dev;
}

bool pred_empty(Visit *visit, Predicate *) {
    if (S_ISDIR(visit->status.st_mode))
        return directory_is_empty(visit);
    if (S_ISREG(visit->status.st_mode))
        return visit->status.st_size == 0;
    return false;
}

bool pred_fstype(Visit *visit, Predicate *pred_ptr) {
    return strcmp(filesystem_type(&visit->status), pred_ptr->args.text) == 0;
}
