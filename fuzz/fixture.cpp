/*
 * Gives the line-writing fuzz targets a small temporary directory and turns input bytes into the
 * status and text they try. Setup creates the directory once and its descriptor is shared from
 * then on. Each input is split first, then its status bytes are consumed front to back to
 * overwrite fields of a real entry's status.
 */
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "util/options.h"

const char *const fixture_names[4] = {"file", "dir", "link", "dangling"};

namespace {

char fixture_path[] = "/tmp/dq-fuzz-fixture.XXXXXX";

void remove_fixture() {
    const int fd = fixture_directory();
    for (const char *name : fixture_names)
        unlinkat(fd, name, name == fixture_names[1] ? AT_REMOVEDIR : 0);
    rmdir(fixture_path);
}

} // namespace

int fixture_directory() {
    static int fd = -1;
    if (fd >= 0)
        return fd;
    // mkdtemp fills in the template in place, so fixture_path holds the real name that
    // remove_fixture later passes to rmdir.
    if (mkdtemp(fixture_path) == nullptr || (fd = open(fixture_path, O_RDONLY | O_DIRECTORY)) < 0)
        abort();
    atexit(remove_fixture);
    const int file = openat(fd, "file", O_WRONLY | O_CREAT, 0644);
    if (file < 0 || write(file, "contents\n", 9) != 9 || close(file) != 0 ||
        mkdirat(fd, "dir", 0755) != 0 || symlinkat("file", fd, "link") != 0 ||
        symlinkat("nowhere", fd, "dangling") != 0)
        abort();
    return fd;
}

uint64_t InputBytes::take(size_t count) {
    uint64_t value = 0;
    for (size_t k = 0; k < count && k < 8; k++) {
        if (size > 0) {
            // The first byte is the lowest: 34 12 (hex) with a count of 4 gives 0x1234, the absent
            // bytes adding nothing.
            value |= uint64_t(*data) << (8 * k);
            data++;
            size--;
        }
    }
    return value;
}

struct stat fuzzed_status(const char *name, InputBytes *input, bool mode_too) {
    struct stat st;
    if (fstatat(fixture_directory(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        abort();
    if (mode_too)
        st.st_mode = static_cast<mode_t>(input->take(4));
    // The order of these reads is the input layout; changing it alters what existing inputs mean.
    st.st_atim.tv_sec = static_cast<time_t>(input->take(8));
    st.st_mtim.tv_sec = static_cast<time_t>(input->take(8));
    st.st_ctim.tv_sec = static_cast<time_t>(input->take(8));
    st.st_mtim.tv_nsec = static_cast<long>(input->take(4) % 1000000000);
    st.st_size = static_cast<off_t>(input->take(8));
    st.st_blocks = static_cast<blkcnt_t>(input->take(8));
    st.st_uid = static_cast<uid_t>(input->take(4));
    st.st_gid = static_cast<gid_t>(input->take(4));
    st.st_nlink = static_cast<nlink_t>(input->take(4));
    st.st_rdev = static_cast<dev_t>(input->take(8));
    return st;
}

FILE *start_line_target() {
    setenv("TZ", "UTC", 1);
    tzset();
    init_options(&options);
    FILE *sink = fopen("/dev/null", "w");
    if (sink == nullptr)
        abort();
    // Made before any input is tried, so its descriptor lies below those returns_normally closes
    // after a fatal stop.
    fixture_directory();
    return sink;
}

bool split_line_input(const uint8_t *data, size_t size, LineInput *input) {
    const uint8_t *end = static_cast<const uint8_t *>(memrchr(data, '\0', size));
    if (end == nullptr || end == data)
        return false;
    input->choice = data[0];
    // Points into `data`, which must outlive `input`. For 05 00 07 00 61 62, choice is 5, the
    // status bytes are 00 07 and the text is "ab".
    input->status = {data + 1, size_t(end - data) - 1};
    input->text.assign(reinterpret_cast<const char *>(end + 1), data + size - (end + 1));
    return true;
}
