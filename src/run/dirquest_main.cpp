/*
 * Runs dirquest_main and passes its result to exit as status.
 */
#include <cstdlib>

#include "run/run.h"

int main(int argc, char **argv) {
    exit(dirquest_main(argc, argv));
}
