// Quoting and terminal cleaning of names: every style, with an extra quoted
// character, in the C and UTF-8 locales, into buffers of every size up to the
// rendering's own. The first two bytes choose; the rest is the name.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actions/output.h"
#include "text/quote.h"

namespace {

const char *const locales[] = {"C", "C.UTF-8"};
int current_locale = -1;

void use_locale(int which) {
    if (which == current_locale)
        return;
    if (setlocale(LC_ALL, locales[which]) == nullptr)
        abort();
    current_locale = which;
}

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t choice = data[0], extra = data[1];
    const std::string name(reinterpret_cast<const char *>(data + 2), size - 2);
    use_locale(choice & 1);

    QuotingOptions options = {};
    options.style = static_cast<QuotingStyle>((choice >> 1) % 7);
    if (choice & 0x80)
        options.quote_these_too[extra / 32] |= 1u << (extra % 32);

    // The counted text, NUL bytes and all: the length needed, then the same
    // rendering cut short, into a buffer of exactly that size.
    const size_t needed = quote_buffer(nullptr, 0, name.data(), name.size(), &options);
    std::vector<char> whole(needed + 1);
    check(quote_buffer(whole.data(), whole.size(), name.data(), name.size(), &options) == needed);
    check(whole[needed] == '\0');
    const size_t cut = extra % (needed + 1);
    std::vector<char> part(cut);
    check(quote_buffer(part.data(), cut, name.data(), name.size(), &options) == needed);
    check(cut <= 1 || memcmp(part.data(), whole.data(), cut - 1) == 0);

    // The text up to its first NUL, through the slots.
    const char *slotted = quote_n_style(extra % 4, options.style, name.c_str());
    check(slotted != nullptr);
    quote_n_options((extra >> 2) % 4, &options, name.c_str());

    // Terminal cleaning, in place, of the raw name and of its rendering.
    for (const std::string &text : {name, std::string(whole.data(), needed)}) {
        std::vector<char> copy(text.begin(), text.end());
        check(replace_unprintable(copy.data(), copy.size()) <= copy.size());
    }
    return 0;
}
