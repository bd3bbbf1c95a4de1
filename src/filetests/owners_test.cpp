#include "filetests/owners.h"

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include "filetests/mounts.h"
#include "util/options.h"
#include "util/state.h"

namespace {

// An id above every account this machine is likely to have.
const unsigned UNUSED_ID = 3999999999u;

TEST(AccountNames, KnownAndUnknownIdsAreRemembered) {
    ASSERT_EQ(nullptr, getpwuid(UNUSED_ID));
    ASSERT_EQ(nullptr, getgrgid(UNUSED_ID));
    const char *root = user_name_of(0);
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ(getpwuid(0)->pw_name, root);
    EXPECT_STREQ(getgrgid(0)->gr_name, group_name_of(0));
    EXPECT_EQ(nullptr, user_name_of(UNUSED_ID));
    EXPECT_EQ(nullptr, group_name_of(UNUSED_ID));
    // Enough distinct ids to make the table grow; the names stay where they were.
    for (unsigned id = 1; id < 200; id++)
        user_name_of(id);
    EXPECT_EQ(root, user_name_of(0));
    EXPECT_EQ(nullptr, user_name_of(UNUSED_ID));
    for (unsigned id = 1; id < 200; id++) {
        const struct passwd *pw = getpwuid(id);
        if (pw == nullptr)
            EXPECT_EQ(nullptr, user_name_of(id)) << id;
        else
            EXPECT_STREQ(pw->pw_name, user_name_of(id)) << id;
    }
}

TEST(OwnerArguments, NamesThenNumbers) {
    const struct {
        const char *word;
        OwnerArgError user, group;
        unsigned id;
    } cases[] = {
        {"root", OWNER_ARG_OK, OWNER_ARG_OK, 0},
        {"0", OWNER_ARG_OK, OWNER_ARG_OK, 0},
        {"3999999", OWNER_ARG_OK, OWNER_ARG_OK, 3999999},
        {"007", OWNER_ARG_OK, OWNER_ARG_OK, 7},
        // Every value of a uid_t and a gid_t is an id.
        {"2147483647", OWNER_ARG_OK, OWNER_ARG_OK, 2147483647u},
        {"4294967294", OWNER_ARG_OK, OWNER_ARG_OK, 4294967294u},
        {"4294967295", OWNER_ARG_OK, OWNER_ARG_OK, 4294967295u},
        {"", OWNER_ARG_EMPTY, OWNER_ARG_EMPTY, 0},
        {"no such name", OWNER_ARG_UNKNOWN, OWNER_ARG_UNKNOWN, 0},
        {"12x", OWNER_ARG_UNKNOWN, OWNER_ARG_SUFFIX, 0},
        {"-1", OWNER_ARG_UNKNOWN, OWNER_ARG_UNKNOWN, 0},
        {"+1", OWNER_ARG_UNKNOWN, OWNER_ARG_UNKNOWN, 0},
    };
    for (const auto &c : cases) {
        uid_t uid = 12345;
        gid_t gid = 12345;
        const char *suffix = nullptr;
        EXPECT_EQ(c.user, read_user_argument(c.word, &uid)) << '"' << c.word << '"';
        EXPECT_EQ(c.group, read_group_argument(c.word, &gid, &suffix)) << '"' << c.word << '"';
        if (c.user == OWNER_ARG_OK) {
            EXPECT_EQ(c.id, uid) << c.word;
        }
        if (c.group == OWNER_ARG_OK) {
            EXPECT_EQ(c.id, gid) << c.word;
        }
        if (c.group == OWNER_ARG_SUFFIX) {
            EXPECT_STREQ("x", suffix);
        }
    }
}

TEST(FilesystemType, MountListAndUnknownDevices) {
    // The mount directories are examined with the run's status routine.
    const Options saved = options;
    select_follow_mode(FOLLOW_NEVER);
    MountEntry *list = nullptr;
    ASSERT_TRUE(read_file_system_list(&list));
    ASSERT_NE(nullptr, list);
    free_file_system_list(list);

    struct stat proc;
    ASSERT_EQ(0, stat("/proc", &proc));
    EXPECT_STREQ("proc", filesystem_type(&proc));
    struct stat nowhere = proc;
    nowhere.st_dev = static_cast<dev_t>(-1);
    EXPECT_STREQ("unknown", filesystem_type(&nowhere));
    EXPECT_STREQ("unknown", filesystem_type(&nowhere));
    EXPECT_STREQ("proc", filesystem_type(&proc));
    options = saved;
}

// Two file systems mounted on one directory: the status of the directory is the
// visible one's, and so must be the answer; the one below is never chosen.
TEST(FilesystemType, LastMountOnADirectoryIsTheVisibleOne) {
    char root[] = "/", m[] = "/m", n[] = "/m/n", none[] = "none";
    char ext4[] = "ext4", tmpfs[] = "tmpfs", ramfs[] = "ramfs", proc[] = "proc";
    // Devices as a status of each directory would give them.
    MountEntry entries[] = {
        {root, none, ext4, 1, true, nullptr}, {m, none, tmpfs, 7, true, nullptr},
        {n, none, proc, 8, true, nullptr},    {m, none, ramfs, 7, true, nullptr},
        {n, none, tmpfs, 9, true, nullptr},   {n, none, ramfs, 9, true, nullptr},
    };
    for (size_t k = 0; k + 1 < std::size(entries); ++k)
        entries[k].next = &entries[k + 1];
    const struct {
        dev_t dev;
        const MountEntry *mount;
    } cases[] = {{1, &entries[0]}, {7, &entries[3]}, {9, &entries[5]}, {8, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(c.mount, find_mount_of_device(entries, c.dev)) << "device " << c.dev;
}

} // namespace
