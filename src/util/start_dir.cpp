#include "util/start_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include "text/xalloc.h"

int starting_desc = -1;

char *starting_dir_name;

// getcwd into a buffer grown until the name fits; null with errno on failure.
static char *current_directory_name() {
    size_t size = 256;
    for (;;) {
        char *buffer = static_cast<char *>(xmalloc(size));
        if (getcwd(buffer, size) != nullptr)
            return buffer;
        const int saved_errno = errno;
        free(buffer);
        if (saved_errno != ERANGE) {
            errno = saved_errno;
            return nullptr;
        }
        if (size > SIZE_MAX / 2)
            xalloc_die();
        size *= 2;
    }
}

void record_start_directory() {
    // Close-on-exec: the commands started by the exec actions must not inherit it.
    starting_desc = open(".", O_RDONLY | O_CLOEXEC);
    if (starting_desc >= 0 && fchdir(starting_desc) != 0) {
        close(starting_desc);
        starting_desc = -1;
    }
    if (starting_desc < 0) {
        // Without a descriptor the directory must at least have a name, where the
        // commands of -exec and -ok are run.
        starting_dir_name = current_directory_name();
        if (starting_dir_name == nullptr) {
            if (errno == ENOMEM)
                xalloc_die();
            error(1, errno, "cannot get current directory");
        }
    }
}
