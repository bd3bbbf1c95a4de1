#include "text/glob.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <locale.h>

namespace {

bool is_ascii(const char *s) {
    for (; *s != '\0'; s++)
        if (static_cast<unsigned char>(*s) >= 0x80)
            return false;
    return true;
}

// In a multibyte locale fnmatch converts the pattern and the string to wide
// characters at every call. Of an ASCII string, an ASCII pattern without a bracket
// expression (whose classes, ranges and collating elements are the locale's) and
// without case folding (which is the locale's too) asks the same in every locale.
bool answer_is_locale_free(const char *pattern, const char *string, int flags) {
    return (flags & FNM_CASEFOLD) == 0 && strchr(pattern, '[') == nullptr && is_ascii(pattern) &&
           is_ascii(string);
}

locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

bool glob_matches(const char *pattern, const char *string, int flags) {
    if (MB_CUR_MAX > 1 && answer_is_locale_free(pattern, string, flags)) {
        const locale_t c = c_locale();
        if (c != static_cast<locale_t>(0)) {
            const locale_t previous = uselocale(c);
            const bool matched = fnmatch(pattern, string, flags) == 0;
            uselocale(previous);
            return matched;
        }
    }
    return fnmatch(pattern, string, flags) == 0;
}
