#include "run/leading.h"

// Skeleton: replaced by the leading-option parser.
const DebugOptionName debug_option_names[7] = {};
int parse_leading_options(int, char **) {
    return 1;
}
