#include "expr/dump.h"

#include <cstring>

#include "expr/operators.h"
#include "expr/predicate.h"
#include "run/options.h"

static const char *type_name(PredicateType type) {
    switch (type) {
    case NO_TYPE:
        return "no";
    case PRIMARY:
        return "primary";
    case UNI_OP:
        return "uni_op";
    case BI_OP:
        return "bi_op";
    case OPEN_PAREN:
        return "open_paren";
    case CLOSE_PAREN:
        return "close_paren";
    }
    return "unknown";
}

static const char *prec_name(Precedence prec) {
    switch (prec) {
    case NO_PREC:
        return "no";
    case COMMA_PREC:
        return "comma";
    case OR_PREC:
        return "or";
    case AND_PREC:
        return "and";
    case NEGATE_PREC:
        return "negate";
    case MAX_PREC:
        return "max";
    }
    return "unknown ";
}

static const char *cost_name(CostClass cost) {
    static const char *const names[] = {
        "Nothing",     "Type",         "StatInfo",      "LinkName",        "AccessInfo",
        "SyncDiskHit", "EventualExec", "ImmediateExec", "UserInteraction", "Unknown",
    };
    if (cost < 0 || static_cast<size_t>(cost) >= sizeof names / sizeof names[0])
        return "unknown";
    return names[cost];
}

static const char *name_of(const Predicate *node) {
    return node->p_name != nullptr ? node->p_name : "";
}

void dump_pred_list(FILE *stream, const Predicate *list) {
    for (const Predicate *node = list; node != nullptr; node = node->pred_next) {
        const char *name = name_of(node);
        size_t length = strlen(name);
        while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
            --length;
        fprintf(stream, "[%.*s] ", static_cast<int>(length), name);
    }
    fputc('\n', stream);
}

static void write_indent(FILE *stream, int indent) {
    for (int k = 0; k < indent; ++k)
        fputs("    ", stream);
}

void dump_tree(FILE *stream, const Predicate *node, int indent) {
    if (node == nullptr)
        return;
    write_indent(stream, indent);
    fprintf(stream, "pred=[%s", name_of(node));
    if (node->arg_text != nullptr)
        fprintf(stream, " %s", node->arg_text);
    fprintf(stream, "] type=%s prec=%s", type_name(node->p_type), prec_name(node->p_prec));
    fprintf(stream, " cost=%s rate=%#03.2g %sside effects ", cost_name(node->p_cost),
            static_cast<double>(node->est_success_rate), node->side_effects ? "" : "no ");
    if (node->need_stat || node->need_type) {
        fputs("Needs ", stream);
        if (node->need_stat)
            fputs("stat", stream);
        if (node->need_type)
            fprintf(stream, "%stype", node->need_stat ? "," : "");
    }
    fputc('\n', stream);

    write_indent(stream, indent);
    if (node->pred_left == nullptr) {
        if (node->pred_right == nullptr) {
            fputs("no children.\n", stream);
            return;
        }
        fputs("no left.\n", stream);
    } else {
        fputs("left:\n", stream);
        dump_tree(stream, node->pred_left, indent + 1);
    }
    write_indent(stream, indent);
    if (node->pred_right == nullptr) {
        fputs("no right.\n", stream);
    } else {
        fputs("right:\n", stream);
        dump_tree(stream, node->pred_right, indent + 1);
    }
}

static bool is_and_or(const Predicate *node) {
    return node->pred_func == pred_and || node->pred_func == pred_or;
}

// One side of a node in the command-line dump: and/or nodes without a left
// operand stand for their right operand alone.
static void dump_operand(FILE *stream, const Predicate *node) {
    while (node != nullptr && is_and_or(node) && node->pred_left == nullptr)
        node = node->pred_right;
    if (node == nullptr)
        return;
    if (node->pred_left != nullptr || node->pred_right != nullptr) {
        fputs(" ( ", stream);
        dump_command_line(stream, node);
        fputs(" ) ", stream);
    } else {
        dump_command_line(stream, node);
    }
}

void dump_command_line(FILE *stream, const Predicate *node) {
    if (node == nullptr)
        return;
    dump_operand(stream, node->pred_left);
    fprintf(stream, "%s%s", node->need_stat ? "[call stat] " : "",
            node->need_type ? "[need type] " : "");
    fputs(name_of(node), stream);
    if (node->arg_text != nullptr)
        fprintf(stream, " %s", node->arg_text);
    fprintf(stream, " [%g] ", static_cast<double>(node->est_success_rate));
    if (options.debug_flags & DEBUG_RATES) {
        fprintf(stream, "[%ld/%ld", static_cast<long>(node->successes),
                static_cast<long>(node->evaluations));
        if (node->evaluations != 0)
            fprintf(stream, "=%g] ",
                    static_cast<double>(node->successes) / static_cast<double>(node->evaluations));
        else
            fputs("=_] ", stream);
    }
    dump_operand(stream, node->pred_right);
}

void show_success_rates(const Predicate *tree) {
    if (!(options.debug_flags & DEBUG_RATES))
        return;
    fputs("Predicate success rates after completion:\n", stderr);
    dump_command_line(stderr, tree);
    fputc('\n', stderr);
}
