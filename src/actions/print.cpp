#include "actions/print.h"

#include <cstdio>

#include "expr/tree.h"

namespace {

Predicate *insert_print_node(const ParserTableEntry *entry, const char *destination) {
    Predicate *node = insert_primary(entry);
    open_output_stream(destination, &node->args.outfile);
    node->side_effects = true;
    node->no_default_print = true;
    node->need_stat = false;
    node->need_type = false;
    node->est_success_rate = 1.0f;
    return node;
}

bool parse_to_named_file(const ParserTableEntry *entry, char **argv, int *arg_ptr) {
    if (argv == nullptr || argv[*arg_ptr] == nullptr)
        return false;
    const char *file = argv[*arg_ptr];
    (*arg_ptr)++;
    insert_print_node(entry, file);
    return true;
}

void write_terminated(const char *pathname, FILE *stream) {
    fputs_unlocked(pathname, stream);
    putc_unlocked('\0', stream);
}

} // namespace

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

bool pred_print(const char *pathname, struct stat *, Predicate *pred_ptr) {
    const OutputFile &out = pred_ptr->args.outfile;
    write_quoted_name(out.stream, out.to_terminal, &out.quoting, "%s\n", pathname);
    return true;
}

bool pred_fprint(const char *pathname, struct stat *stat_buf, Predicate *pred_ptr) {
    return pred_print(pathname, stat_buf, pred_ptr);
}

bool pred_print0(const char *pathname, struct stat *, Predicate *pred_ptr) {
    write_terminated(pathname, pred_ptr->args.outfile.stream);
    return true;
}

bool pred_fprint0(const char *pathname, struct stat *, Predicate *pred_ptr) {
    write_terminated(pathname, pred_ptr->args.outfile.stream);
    return true;
}
