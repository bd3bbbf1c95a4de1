// The type and permission tests: -type, -xtype, -perm.
#include "harness.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// One entry of each kind a tree can hold, with links to a file, to a directory
// and to nothing.
void make_kinds(TempTree &t) {
    t.file("k/f");
    t.dir("k/d");
    t.fifo("k/p");
    t.symlink("k/lf", "f");
    t.symlink("k/ld", "d");
    t.symlink("k/dead", "nowhere");
    t.socket("k/s");
}

std::string octal(mode_t mode) {
    char text[16];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

} // namespace

TEST(TypeTests, EveryLetterUnderEachLinkMode) {
    TempTree t;
    make_kinds(t);
    const struct {
        std::string mode, primary, letter, out;
    } cases[] = {
        {"-P", "-type", "f", "k/f\n"},
        {"-P", "-type", "d", "k\nk/d\n"},
        {"-P", "-type", "l", "k/dead\nk/ld\nk/lf\n"},
        {"-P", "-type", "p", "k/p\n"},
        {"-P", "-type", "s", "k/s\n"},
        {"-P", "-type", "b", ""},
        {"-P", "-type", "c", ""},
        // Followed links show their targets' types; a dangling one stays a link.
        {"-L", "-type", "f", "k/f\nk/lf\n"},
        {"-L", "-type", "d", "k\nk/d\nk/ld\n"},
        {"-L", "-type", "l", "k/dead\n"},
        {"-L", "-type", "p", "k/p\n"},
        {"-L", "-type", "s", "k/s\n"},
        // The other side of each link: its target, or the link itself when followed.
        {"-P", "-xtype", "f", "k/f\nk/lf\n"},
        {"-P", "-xtype", "d", "k\nk/d\nk/ld\n"},
        {"-P", "-xtype", "l", "k/dead\n"},
        {"-P", "-xtype", "p", "k/p\n"},
        {"-P", "-xtype", "s", "k/s\n"},
        {"-L", "-xtype", "f", "k/f\n"},
        {"-L", "-xtype", "d", "k\nk/d\n"},
        {"-L", "-xtype", "l", "k/dead\nk/ld\nk/lf\n"},
        {"-L", "-xtype", "p", "k/p\n"},
        {"-L", "-xtype", "s", "k/s\n"},
        // -H follows only the start point, which here is no link.
        {"-H", "-type", "l", "k/dead\nk/ld\nk/lf\n"},
        {"-H", "-xtype", "l", "k/dead\n"},
    };
    for (const auto &c : cases)
        EXPECT_RAN_SORTED(dirquest({c.mode, "k", c.primary, c.letter}, in(t)), c.out, "", 0)
            << c.mode << " " << c.primary << " " << c.letter;
}

TEST(TypeTests, LinksAsStartPoints) {
    TempTree t;
    make_kinds(t);
    expect_outputs(
        {
            {{"-H", "k/lf", "-type", "f"}, "k/lf\n"},
            {{"-H", "k/lf", "-xtype", "l"}, "k/lf\n"},
            {{"-P", "k/lf", "-xtype", "f"}, "k/lf\n"},
            {{"-H", "k/dead", "-type", "l"}, "k/dead\n"},
            {{"-H", "k/dead", "-xtype", "l"}, "k/dead\n"},
            {{"-P", "/dev/null", "-type", "c"}, "/dev/null\n"},
            {{"-P", "/dev/null", "-xtype", "c"}, "/dev/null\n"},
        },
        in(t));
}

// The block and character devices of /dev, as the directory's own listing gives them.
TEST(TypeTests, DevicesInDev) {
    std::string blocks, chars;
    DIR *dir = opendir("/dev");
    ASSERT_NE(nullptr, dir);
    while (const dirent *d = readdir(dir)) {
        struct stat st;
        const std::string path = std::string("/dev/") + d->d_name;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISBLK(st.st_mode))
            blocks += path + "\n";
        if (S_ISCHR(st.st_mode))
            chars += path + "\n";
    }
    closedir(dir);
    EXPECT_RAN_SORTED(dirquest({"/dev", "-maxdepth", "1", "-type", "b"}), blocks, "", 0);
    EXPECT_RAN_SORTED(dirquest({"/dev", "-maxdepth", "1", "-type", "c"}), chars, "", 0);
}

// A link that cannot be examined under -P is reported and the walk goes on.
TEST(TypeTests, XtypeReportsALinkItCannotFollow) {
    TempTree t;
    t.symlink("k/loop", "loop");
    t.file("k/f");
    EXPECT_RAN_SORTED(dirquest({"k", "-xtype", "f", "-o", "-name", "f"}, in(t)), "k/f\n",
                      diag("`k/loop': Too many levels of symbolic links"), 1);
}

TEST(PermTest, ModesAgainstArguments) {
    TempTree t;
    const mode_t modes[] = {0000, 0020, 0110, 0222, 0444,  0600,  0644,
                            0660, 0707, 0755, 0770, 04644, 02755, 01777};
    for (mode_t mode : modes) {
        t.file("p/" + octal(mode));
        t.chmod("p/" + octal(mode), mode);
    }
    auto names = [](std::initializer_list<mode_t> modes) {
        std::string out;
        for (mode_t mode : modes)
            out += "p/" + octal(mode) + "\n";
        return out;
    };
    const struct {
        std::string arg;
        std::string out;
    } cases[] = {
        // Exact, octal and symbolic.
        {"644", names({0644})},
        {"4644", names({04644})},
        {"0", names({0})},
        {"a-r", names({0})},
        {"u=rwx,g=u", names({0770})},
        {"u=rwx,o=u", names({0707})},
        {"g=w", names({0020})},
        {"u+x,g+x", names({0110})},
        {"=r", names({0444})},
        // A plus sign that makes a valid symbolic mode is an exact test.
        {"+w", names({0222})},
        {"a+r", names({0444})},
        // Every bit of the mask.
        {"-644", names({0644, 0755, 04644, 02755, 01777})},
        {"-4000", names({04644})},
        {"-u+s", names({04644})},
        {"-g+s", names({02755})},
        {"-o+t", names({01777})},
        {"-g+w,o-r", names({0020, 0222, 0660, 0770, 01777})},
        {"-000", names({0, 020, 0110, 0222, 0444, 0600, 0644, 0660, 0707, 0755, 0770, 04644, 02755,
                        01777})},
        // Any bit of the mask; +022 is no symbolic mode, so it means /022.
        {"/022", names({0020, 0222, 0660, 0707, 0770, 01777})},
        {"+022", names({0020, 0222, 0660, 0707, 0770, 01777})},
        {"/u+x,g+x", names({0110, 0707, 0755, 0770, 02755, 01777})},
    };
    for (const auto &c : cases)
        EXPECT_RAN_SORTED(dirquest({"p", "-type", "f", "-perm", c.arg}, in(t)), c.out, "", 0)
            << "-perm " << c.arg;
}

// X asks for execute permission only where there is some already or on
// directories, so the masks for files and directories differ.
TEST(PermTest, ExecuteIfDirectoryOrExecutable) {
    TempTree t;
    t.dir("x/d755", 0755);
    t.dir("x/d644", 0644);
    t.file("x/f644", "", 0644);
    t.file("x/f755", "", 0755);
    t.chmod("x", 0700);
    const struct {
        std::string arg;
        std::string out;
    } cases[] = {
        {"-u=X", "x\nx/d755\nx/f644\nx/f755\n"},
        // An empty mask for files: any file matches.
        {"/u+X", "x\nx/d755\nx/f644\nx/f755\n"},
        {"a+X", ""},
        {"-a+X", "x/d755\nx/f644\nx/f755\n"},
    };
    // d644 cannot be searched by anyone but root: it is pruned, so that the run is the
    // same whoever runs it (it matches none of the masks).
    for (const auto &c : cases)
        EXPECT_RAN_SORTED(
            dirquest({"x", "-name", "d644", "-prune", "-o", "-perm", c.arg, "-print"}, in(t)),
            c.out, "", 0)
            << c.arg;
}

TEST(PermTest, EmptyAnyOfMaskWarnsAndMatchesEverything) {
    TempTree t;
    t.file("d/f", "", 0600);
    const auto warning = [](const std::string &word) {
        return diag("warning: you have specified a mode pattern " + word +
                    " (which is equivalent to /000). The meaning of -perm /000 has now been "
                    "changed to be consistent with -perm -000; that is, while it used to match no "
                    "files, it now matches all files.");
    };
    // Warned about whatever the warning setting.
    expect_cases(
        {
            {{"d", "-nowarn", "-perm", "/000"}, "d\nd/f\n", warning("/000"), 0},
            {{"d", "-perm", "/u-w"}, "d\nd/f\n", warning("/u-w"), 0},
            {{"d", "-perm", "+000"}, "d\nd/f\n", "", 0},
        },
        in(t));
}

// A file gone once its own status is known: when links are followed, -xtype
// falls back on that status; otherwise the missing file is reported.
TEST(TypeTests, XtypeOnAFileRemovedAfterItsStatus) {
    TempTree t;
    t.file("d/victim");
    const std::vector<std::string> expr = {"-links", "1",      "-exec", "rm",    "{}",
                                           ";",      "-xtype", "f",     "-print"};
    std::vector<std::string> followed = {"-L", "d"}, physical = {"-P", "d"};
    followed.insert(followed.end(), expr.begin(), expr.end());
    physical.insert(physical.end(), expr.begin(), expr.end());
    EXPECT_RAN(dirquest(followed, in(t)), "d/victim\n", "", 0);
    t.file("d/victim");
    EXPECT_RAN(dirquest(physical, in(t)), "", diag("`d/victim': No such file or directory"), 1);
}
