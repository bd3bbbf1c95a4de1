// Removal of test fixtures that may be deeper than PATH_MAX or unreadable.
#pragma once

// Removes `name` (relative to the directory descriptor `parent`, or AT_FDCWD) and
// everything below it, through descriptors and giving back permissions as it goes.
// Best effort: what cannot be removed is left.
void remove_tree(int parent, const char *name);
