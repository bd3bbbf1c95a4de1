#include "walk/fts.h"

// Skeleton bodies, replaced by the walker.
FTS *fts_open(char *const *, int, int (*)(const FTSENT **, const FTSENT **)) {
    return nullptr;
}
FTSENT *fts_read(FTS *) {
    return nullptr;
}
int fts_set(FTS *, FTSENT *, int) {
    return 0;
}
int fts_close(FTS *) {
    return 0;
}
const char *fts_stop_path(const FTS *) { return ""; }
