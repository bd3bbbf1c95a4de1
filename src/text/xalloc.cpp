/*
 * Passes each request to the C library and hands a null for a nonzero request to xalloc_die, which
 * does not return, so callers need no check.
 */
#include "text/xalloc.h"

#include <cstdlib>
#include <cstring>
#include <error.h>

void xalloc_die() {
    error(1, 0, "%s", "memory exhausted");
    abort(); // not reached: error exits with status 1
}

void *xmalloc(size_t size) {
    void *p = malloc(size);
    // malloc(0) may return null without having failed, so only a nonzero size counts as
    // exhaustion.
    if (p == nullptr && size != 0)
        xalloc_die();
    return p;
}

void *xcalloc(size_t count, size_t size) {
    void *p = calloc(count, size);
    if (p == nullptr && count != 0 && size != 0)
        xalloc_die();
    return p;
}

void *xrealloc(void *ptr, size_t size) {
    void *p = realloc(ptr, size);
    if (p == nullptr && size != 0)
        xalloc_die();
    return p;
}

void *xreallocarray(void *ptr, size_t count, size_t size) {
    void *p = reallocarray(ptr, count, size);
    if (p == nullptr && count != 0 && size != 0)
        xalloc_die();
    return p;
}

char *xstrdup(const char *text) {
    size_t n = strlen(text) + 1;
    return static_cast<char *>(memcpy(xmalloc(n), text, n));
}
