#include "expr/dump.h"

#include <cstdlib>
#include <cstring>

#include "expr/costs.h"
#include "expr/operators.h"
#include "expr/predicate.h"
#include "expr/tree.h"
#include "run/options.h"
#include "text/xalloc.h"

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

// The dumps walk the tree with a stack of their own, not by recursion: a chain
// of one operator is as deep as the command line is long.
struct DumpStep {
    int kind; // what to do with `node`; the values are the dump's own
    const Predicate *node;
    int indent;
};

struct DumpStack {
    DumpStep *steps = nullptr;
    size_t depth = 0, capacity = 0;

    void push(int kind, const Predicate *node, int indent = 0) {
        if (depth == capacity) {
            capacity = capacity == 0 ? 64 : 2 * capacity;
            steps = static_cast<DumpStep *>(xreallocarray(steps, capacity, sizeof *steps));
        }
        steps[depth++] = {kind, node, indent};
    }
    DumpStep pop() { return steps[--depth]; }
    ~DumpStack() { free(steps); }
};

static void dump_node_line(FILE *stream, const Predicate *node, int indent) {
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
}

enum { TREE_NODE, TREE_RIGHT };

void dump_tree(FILE *stream, const Predicate *tree, int indent) {
    DumpStack stack;
    if (tree != nullptr)
        stack.push(TREE_NODE, tree, indent);
    while (stack.depth > 0) {
        const DumpStep step = stack.pop();
        const Predicate *node = step.node;
        if (step.kind == TREE_RIGHT) {
            write_indent(stream, step.indent);
            if (node->pred_right == nullptr) {
                fputs("no right.\n", stream);
            } else {
                fputs("right:\n", stream);
                stack.push(TREE_NODE, node->pred_right, step.indent + 1);
            }
            continue;
        }
        dump_node_line(stream, node, step.indent);
        write_indent(stream, step.indent);
        if (node->pred_left == nullptr) {
            if (node->pred_right == nullptr) {
                fputs("no children.\n", stream);
                continue;
            }
            fputs("no left.\n", stream);
            stack.push(TREE_RIGHT, node, step.indent);
        } else {
            fputs("left:\n", stream);
            stack.push(TREE_RIGHT, node, step.indent);
            stack.push(TREE_NODE, node->pred_left, step.indent + 1);
        }
    }
}

static bool is_and_or(const Predicate *node) {
    return node->pred_func == pred_and || node->pred_func == pred_or;
}

static void dump_node_words(FILE *stream, const Predicate *node) {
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
}

enum { LINE_NODE, LINE_OPERAND, LINE_WORDS, LINE_OPEN, LINE_CLOSE };

// A node is its left operand, its own words, its right operand. An operand that
// is an and/or node without a left operand stands for its right operand alone,
// and one with children is put between parentheses.
void dump_command_line(FILE *stream, const Predicate *tree) {
    DumpStack stack;
    if (tree != nullptr)
        stack.push(LINE_NODE, tree);
    while (stack.depth > 0) {
        const DumpStep step = stack.pop();
        const Predicate *node = step.node;
        switch (step.kind) {
        case LINE_NODE:
            stack.push(LINE_OPERAND, node->pred_right);
            stack.push(LINE_WORDS, node);
            stack.push(LINE_OPERAND, node->pred_left);
            break;
        case LINE_OPERAND:
            while (node != nullptr && is_and_or(node) && node->pred_left == nullptr)
                node = node->pred_right;
            if (node == nullptr)
                break;
            if (node->pred_left != nullptr || node->pred_right != nullptr) {
                stack.push(LINE_CLOSE, node);
                stack.push(LINE_NODE, node);
                stack.push(LINE_OPEN, node);
            } else {
                stack.push(LINE_NODE, node);
            }
            break;
        case LINE_WORDS:
            dump_node_words(stream, node);
            break;
        case LINE_OPEN:
            fputs(" ( ", stream);
            break;
        case LINE_CLOSE:
            fputs(" ) ", stream);
            break;
        }
    }
}

void show_success_rates(const Predicate *tree) {
    if (!(options.debug_flags & DEBUG_RATES))
        return;
    fputs("Predicate success rates after completion:\n", stderr);
    dump_command_line(stderr, tree);
    fputc('\n', stderr);
}
