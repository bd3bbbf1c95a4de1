/*
 * Renders text into quoted form through a counting sink. quote_buffer writes the style's opening,
 * sends the text to render_escaped or render_plain, and writes the closing. The quote_n functions
 * render into numbered slots kept for the whole process, growing a slot and rendering again when
 * the first count shows it too small. A message that shows several texts at once needs a different
 * slot for each.
 */
#include "text/quote.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "text/xalloc.h"

const QuotingOptions default_quoting_options = {literal_quoting_style, {}};

namespace {

// The first byte of closing is also the one that the renderers escape inside the text, and
// backslash_escapes picks the renderer.
struct StyleInfo {
    const char *opening;
    const char *closing;
    bool backslash_escapes;
};

// Indexed by QuotingStyle.
const StyleInfo style_table[] = {
    {"", "", false},    // literal
    {"", "", false},    // shell
    {"'", "'", false},  // shell-always
    {"\"", "\"", true}, // c
    {"", "", true},     // escape
    {"`", "'", true},   // locale
    {"\"", "\"", true}, // clocale
};

const StyleInfo &style_info(QuotingStyle style) {
    if (style < 0 || static_cast<size_t>(style) >= sizeof style_table / sizeof style_table[0])
        abort();
    return style_table[style];
}

// Output that counts every byte but stores only those that fit.
struct Sink {
    char *buf;
    size_t size;
    size_t length;
};

void put(Sink *sink, char c) {
    // With size 0 nothing is stored, so buf may then be null.
    if (sink->length < sink->size)
        sink->buf[sink->length] = c;
    sink->length++;
}

void put_text(Sink *sink, const char *text) {
    for (; *text != '\0'; text++)
        put(sink, *text);
}

void put_octal(Sink *sink, unsigned char byte) {
    // Always three digits, so a digit that follows in the text stays separate: byte 0xe9 becomes
    // \351.
    put(sink, '\\');
    put(sink, static_cast<char>('0' + (byte >> 6)));
    put(sink, static_cast<char>('0' + ((byte >> 3) & 7)));
    put(sink, static_cast<char>('0' + (byte & 7)));
}

bool in_extra_set(const QuotingOptions *options, unsigned char byte) {
    // One bit per byte value: a colon, 58, is bit 26 of word 1. Only render_escaped asks, so the
    // set changes nothing in styles without backslash escapes.
    return (options->quote_these_too[byte / 32] >> (byte % 32)) & 1;
}

// The letter of the backslash escape of a control character, or 0.
char escape_letter(unsigned char byte) {
    switch (byte) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    default:
        return 0;
    }
}

// Length of the locale character that starts at text[i] (at least 1), and
// whether it is printable.
size_t measure_character(const char *text, size_t i, size_t length, bool *printable) {
    if (MB_CUR_MAX == 1) {
        *printable = isprint(static_cast<unsigned char>(text[i])) != 0;
        return 1;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t taken = 0;
    *printable = true;
    // Repeats while a shift state is open, so that a shift sequence stays with its character; in
    // UTF-8 one pass is enough.
    do {
        wchar_t wc;
        size_t n = mbrtowc(&wc, text + i + taken, length - i - taken, &state);
        if (n == static_cast<size_t>(-1)) {
            // An invalid sequence: one unprintable byte, unless some characters were
            // already decoded, which are then shown escaped as well.
            *printable = false;
            return taken == 0 ? 1 : taken;
        }
        if (n == static_cast<size_t>(-2)) {
            *printable = false;
            // The text ends inside a character, so all the remaining bytes are taken and shown in
            // octal.
            return length - i;
        }
        // A zero step would stop quote_buffer from advancing.
        if (n == 0) // a NUL byte inside a counted text
            n = 1;
        if (!iswprint(static_cast<wint_t>(wc)))
            *printable = false;
        taken += n;
    } while (!mbsinit(&state) && i + taken < length);
    return taken;
}

// Renders one character starting at text[i] under a backslash-escaping style;
// returns the number of bytes consumed.
size_t render_escaped(Sink *sink, const char *text, size_t i, size_t length, const StyleInfo &info,
                      const QuotingOptions *options) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    char letter;
    // Only the closing quote is escaped, so a grave accent passes bare in locale style. An empty
    // closing must be excluded first, or NUL bytes would match it.
    if (info.closing[0] != '\0' && byte == static_cast<unsigned char>(info.closing[0])) {
        put(sink, '\\');
        put(sink, static_cast<char>(byte));
    } else if ((letter = escape_letter(byte)) != 0) {
        put(sink, '\\');
        put(sink, letter);
    } else if (byte == '\\') {
        put(sink, '\\');
        put(sink, '\\');
    } else if (in_extra_set(options, byte)) {
        put(sink, '\\');
        put(sink, static_cast<char>(byte));
    } else if (byte >= 0x20 && byte < 0x7f) {
        put(sink, static_cast<char>(byte));
    } else {
        bool printable;
        // Control bytes without a letter, DEL and bytes from 0x80 end here; the locale decides,
        // and a character is shown either whole or wholly in octal.
        size_t n = measure_character(text, i, length, &printable);
        for (size_t k = 0; k < n; k++) {
            if (printable)
                put(sink, text[i + k]);
            else
                put_octal(sink, static_cast<unsigned char>(text[i + k]));
        }
        return n;
    }
    return 1;
}

// Renders one byte under a style without backslash escapes. Inside shell-always
// quotes an apostrophe closes the quotes, is escaped, and reopens them.
void render_plain(Sink *sink, unsigned char byte, const StyleInfo &info) {
    // Locale style also closes with an apostrophe, but it escapes with backslashes and never comes
    // here.
    if (info.closing[0] == '\'' && byte == '\'') {
        put_text(sink, "'\\''");
        return;
    }
    put(sink, static_cast<char>(byte));
}

} // namespace

size_t quote_buffer(char *buf, size_t size, const char *text, size_t length,
                    const QuotingOptions *options) {
    // Decoding an invalid sequence sets errno, and callers may still have to report theirs.
    const int saved_errno = errno;
    if (options == nullptr)
        options = &default_quoting_options;
    if (length == QUOTE_NUL_TERMINATED)
        length = strlen(text);
    const StyleInfo &info = style_info(options->style);

    Sink sink = {buf, size, 0};
    put_text(&sink, info.opening);
    for (size_t i = 0; i < length;) {
        if (info.backslash_escapes) {
            i += render_escaped(&sink, text, i, length, info, options);
        } else {
            render_plain(&sink, static_cast<unsigned char>(text[i]), info);
            i++;
        }
    }
    put_text(&sink, info.closing);
    if (sink.length < size)
        buf[sink.length] = '\0';

    errno = saved_errno;
    return sink.length;
}

namespace {

struct Slot {
    size_t size;
    char *buffer;
};

char slot0_buffer[256];
Slot slot0 = {sizeof slot0_buffer, slot0_buffer};
Slot *slots = &slot0;
size_t slot_count = 1;

void make_slot(size_t n) {
    if (n < slot_count)
        return;
    if (n == SIZE_MAX)
        xalloc_die();
    // slot0 is static and cannot go to realloc; null asks for a fresh block, into which its record
    // is copied.
    Slot *old = slots == &slot0 ? nullptr : slots;
    Slot *grown = static_cast<Slot *>(xreallocarray(old, n + 1, sizeof(Slot)));
    if (old == nullptr)
        grown[0] = slot0;
    // Size 0 makes the first use of a slot allocate its buffer.
    for (size_t k = slot_count; k <= n; k++)
        grown[k] = Slot{0, nullptr};
    slots = grown;
    slot_count = n + 1;
}

} // namespace

const char *quote_n_options(int n, const QuotingOptions *options, const char *text) {
    const int saved_errno = errno;
    if (n < 0)
        abort();
    make_slot(static_cast<size_t>(n));
    // Taken after make_slot, which may move the table. The buffers themselves stay put, so results
    // in other slots remain valid.
    Slot *slot = &slots[n];
    size_t needed = quote_buffer(slot->buffer, slot->size, text, QUOTE_NUL_TERMINATED, options);
    // Equality is too small as well, because of the NUL: the 256-byte slot 0 holds at most 255
    // rendered bytes.
    if (needed >= slot->size) {
        // The static buffer did not come from malloc. text must not point into this slot, since it
        // is read again below.
        if (slot->buffer != slot0_buffer)
            free(slot->buffer);
        slot->size = needed + 1;
        slot->buffer = static_cast<char *>(xmalloc(slot->size));
        quote_buffer(slot->buffer, slot->size, text, QUOTE_NUL_TERMINATED, options);
    }
    errno = saved_errno;
    return slot->buffer;
}

const char *quote_n_style(int n, QuotingStyle style, const char *text) {
    QuotingOptions options = {style, {}};
    return quote_n_options(n, &options, text);
}

const char *quote_colon(const char *text) {
    QuotingOptions options = default_quoting_options;
    options.quote_these_too[':' / 32] |= 1u << (':' % 32);
    return quote_n_options(0, &options, text);
}
