// Allocation that ends the program with "memory exhausted" when memory runs out.
#pragma once

#include <cstddef>

[[noreturn]] void xalloc_die();
void *xmalloc(size_t size);
void *xcalloc(size_t count, size_t size);
void *xrealloc(void *ptr, size_t size);
// Room for `count` elements of `size` bytes; an overflowing product counts as exhaustion.
void *xreallocarray(void *ptr, size_t count, size_t size);
char *xstrdup(const char *text);
