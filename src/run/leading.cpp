#include "run/leading.h"

// Skeleton: replaced by the leading-option parser.
int parse_leading_options(int, char **) { return 1; }
