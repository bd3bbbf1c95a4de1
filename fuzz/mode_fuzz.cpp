// The mode compiler and -perm's argument reader on any text; a compiled mode is
// applied to files and directories of every kind of start mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "filetests/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    ModeChange *changes = compile_mode(text.c_str());
    if (changes != nullptr) {
        for (mode_t start : {0000, 0644, 0755, 07777, 04711, 01777})
            for (bool directory : {false, true})
                for (mode_t umask : {0000, 0022, 0777})
                    if (apply_mode_changes(start, directory, umask, changes) & ~07777)
                        __builtin_trap();
        free(changes);
    }
    for (bool posix : {false, true}) {
        PermissionTest test;
        float rate;
        bool warn_000;
        if (read_perm_argument(text.c_str(), posix, &test, &rate, &warn_000) == PERM_ARG_OK &&
            (rate < 0.0f || rate > 1.0f))
            __builtin_trap();
    }
    return 0;
}
