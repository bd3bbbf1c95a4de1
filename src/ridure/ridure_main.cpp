/*
 * Hands the command line to ridure_main and returns its status.
 */
#include "ridure/ridure.h"

int main(int argc, char **argv) {
    return ridure_main(argc, argv);
}
