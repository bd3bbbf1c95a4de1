/*
 * Each check tries the machine directly and turns a failure into the reason text that the skip
 * macros print. An empty string has two opposite meanings here: from `tool_path` it says nothing
 * was found, from a `missing_` function that the need is met. `missing_tool` does that inversion,
 * and `missing_fuse` ends in it once the device has opened.
 */
#include "requirements.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string missing_root(const std::string &why) {
    return geteuid() == 0 ? "" : "not run as root: " + why;
}

namespace {

// The regular-file test matters because a directory with search permission also passes X_OK.
bool executable_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string tool_path(const std::string &tool) {
    if (tool.find('/') != std::string::npos)
        return executable_file(tool) ? tool : "";
    // The system directories after PATH: an unprivileged runner's PATH often lacks
    // the sbin ones, where mkfs.btrfs and the like live.
    const char *path = getenv("PATH");
    // An unset or empty PATH adds no colon, since a leading one would make an empty entry.
    const std::string dirs =
        (path != nullptr && *path != '\0' ? std::string(path) + ":" : std::string()) +
        "/usr/sbin:/sbin:/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        // An empty entry means the current directory: "/a::/b" gives "/a", "." and "/b".
        const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
        const std::string candidate = dir + "/" + tool;
        if (executable_file(candidate))
            return candidate;
        from = to + 1;
    }
    return "";
}

std::string missing_tool(const std::string &tool, const std::string &package) {
    if (!tool_path(tool).empty())
        return "";
    return tool + " not installed (apt-get install " + package + ")";
}

std::string missing_locale(const std::string &name) {
    // This builds a separate locale object, so the process's own locale stays as it was.
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (loc != nullptr) {
        freelocale(loc);
        return "";
    }
    return "locale " + name + " not available (apt-get install locales)";
}

std::string missing_zone(const std::string &zone) {
    const char *dir = getenv("TZDIR");
    const std::string file =
        std::string(dir != nullptr && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
    if (access(file.c_str(), R_OK) == 0)
        return "";
    return "time zones not installed (apt-get install tzdata): " + zone;
}

std::string missing_fuse() {
    // A device node can exist without a working driver, so it is opened, not just looked up.
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "no FUSE device (/dev/fuse cannot be opened; modprobe fuse, apt-get install fuse3)";
    close(fd);
    return missing_tool("fusermount3", "fuse3");
}
