/*
 * Builds the nodes of four primaries and writes a visited path for each. The parse functions
 * insert a node and attach its destination, standard output or a file named by the next argument.
 * The predicates later find that destination in the node, so a node must be parsed before it runs.
 * Two of them write a quoted name and a newline, the other two the raw path and a NUL.
 */
#include "actions/print.h"

#include <cstdio>

#include "actions/output.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "node/traits.h"
#include "walk/visit.h"

namespace {

// clang-format off
const PrimaryTraits rows[] = {
    // routine     side   no print stat   type   rate  cost          clean-up
    {pred_print,   true,  true,    false, false, 1.0f, COST_NOTHING, CLEAN_FLUSH_OWN},
    {pred_print0,  true,  true,    false, false, 1.0f, COST_NOTHING, CLEAN_FLUSH_STDOUT},
    {pred_fprint,  true,  true,    false, false, 1.0f, COST_NOTHING, CLEAN_OWN_STREAM},
    {pred_fprint0, true,  true,    false, false, 1.0f, COST_NOTHING, CLEAN_OWN_STREAM},
};
// clang-format on

Predicate *insert_print_node(const ParserTableEntry *entry, const char *destination) {
    Predicate *node = insert_primary(entry);
    node->args.outfile = new_output_destination(destination);
    return node;
}

bool parse_to_named_file(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    // A missing file name gives false and leaves *arg_ptr alone; otherwise it moves one past the
    // name.
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *file = argv[*arg_ptr];
    (*arg_ptr)++;
    insert_print_node(entry, file);
    return true;
}

void write_terminated(const char *pathname, FILE *stream) {
    // The path goes out unaltered, even to a terminal. A path cannot contain a NUL, so that byte
    // marks its end without doubt.
    fputs_unlocked(pathname, stream);
    putc_unlocked('\0', stream);
}

} // namespace

// The count follows from the array, so a new row needs no change here.
const FamilyTraits print_traits = {rows, sizeof rows / sizeof rows[0]};

bool parse_print(const ParserTableEntry *entry, char **, int *) {
    insert_print_node(entry, "/dev/stdout");
    return true;
}

bool parse_print0(const ParserTableEntry *entry, char **, int *) {
    insert_print_node(entry, "/dev/stdout");
    return true;
}

bool parse_fprint(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_to_named_file(entry, argv, arg_ptr);
}

bool parse_fprint0(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    return parse_to_named_file(entry, argv, arg_ptr);
}

bool pred_print(Visit *visit, Predicate *pred_ptr) {
    const OutputFile &out = *pred_ptr->args.outfile;
    write_quoted_name(out.stream, out.to_terminal, &out.quoting, "%s\n", visit->path);
    return true;
}

bool pred_fprint(Visit *visit, Predicate *pred_ptr) {
    // Only the destination differs, and the node already holds it.
    return pred_print(visit, pred_ptr);
}

bool pred_print0(Visit *visit, Predicate *pred_ptr) {
    write_terminated(visit->path, pred_ptr->args.outfile->stream);
    return true;
}

bool pred_fprint0(Visit *visit, Predicate *pred_ptr) {
    write_terminated(visit->path, pred_ptr->args.outfile->stream);
    return true;
}
