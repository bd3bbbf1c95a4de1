#include "expr/build.h"

#include <cstdlib>
#include <cstring>
#include <error.h>

#include "expr/dump.h"
#include "expr/help.h"
#include "expr/list_rules.h"
#include "expr/optimise.h"
#include "expr/parser.h"
#include "expr/rates.h"
#include "node/nodes.h"
#include "text/internal_error.h"
#include "text/xalloc.h"
#include "util/options.h"

// While leading, a lone ")" or "," still counts as a path; after the paths it belongs to the
// expression. "!" and "(" count only as whole words, so "(x" is a path, and so is "-" alone, while
// "-x" starts the expression.
bool starts_expression(const char *word, bool leading) {
    switch (word[0]) {
    case '!':
    case '(':
        return word[1] == '\0';
    case ')':
    case ',':
        return word[1] == '\0' && !leading;
    case '-':
        return word[1] != '\0';
    default:
        return false;
    }
}

static const ParserTableEntry *required_row(const char *name) {
    const ParserTableEntry *row = find_parser(name);
    if (row == nullptr || row->parser_func == nullptr)
        internal_error("the primary table has the rows \"(\", \")\" and \"print\"");
    return row;
}

// Runs the parse routine of a row that takes no argument and names the node.
static Predicate *insert_internal(const ParserTableEntry *entry, char **argv, int argc,
                                  const char *name, bool artificial) {
    int end = argc;
    Predicate *before = pred_list_last;
    entry->parser_func(entry, argv, &end);
    insert_implicit_ands(before);
    pred_list_last->p_name = name;
    pred_list_last->artificial = artificial;
    return pred_list_last;
}

[[noreturn]] static void report_parse_failure(const ParserTableEntry *entry, char **argv, int at,
                                              int first_arg, const char *word) {
    if (argv[at] == nullptr)
        error(1, 0, "missing argument to `%s'", word);
    // An ARG_SPECIAL routine is handed its own word, so an index that has not moved means the word
    // itself was refused and not an argument.
    if (entry->type == ARG_SPECIAL && at == first_arg)
        error(1, 0, "invalid predicate `%s'", word);
    error(1, 0, "invalid argument `%s' to `%s'", argv[at], word);
    abort(); // not reached: error exits with status 1
}

// Turns argv[i...] into nodes, one primary at a time.
static void parse_words(int argc, char **argv, int i) {
    while (i < argc) {
        const char *word = argv[i];
        if (!starts_expression(word, false)) {
            error(0, 0, "paths must precede expression: %s", word);
            usage(stderr, 1, nullptr);
        }
        const ParserTableEntry *entry = lookup_primary(word);
        if (entry == nullptr || entry->parser_func == nullptr)
            error(1, 0, "unknown predicate `%s'", word);
        if (entry->type != ARG_SPECIAL)
            ++i;
        const int first_arg = i;
        Predicate *last_checked = pred_list_last;
        if (!entry->parser_func(entry, argv, &i))
            report_parse_failure(entry, argv, i, first_arg, word);
        insert_implicit_ands(last_checked);
        pred_list_last->p_name = word;
        pred_list_last->arg_text = i > first_arg ? argv[first_arg] : nullptr;
        // The nodes before these were checked already and do not change.
        check_pred_list(last_checked != nullptr ? last_checked->pred_next : pred_list);
    }
}

static bool any_suppresses_default_print(const Predicate *list) {
    for (const Predicate *node = list; node != nullptr; node = node->pred_next)
        if (node->no_default_print)
            return true;
    return false;
}

// The implicit parenthesis is pred_list; adds the default -print or drops it.
static void settle_default_action(int argc, char **argv, const ParserTableEntry *close_row,
                                  const ParserTableEntry *print_row) {
    Predicate *paren = pred_list;
    if (paren->pred_next == nullptr) {
        // The list is emptied before the insertion, or the new node would be linked behind the
        // parenthesis that is freed here.
        pred_list = pred_list_last = nullptr;
        free(paren);
        insert_internal(print_row, argv, argc, "-print", false);
    } else if (!any_suppresses_default_print(paren->pred_next)) {
        // Closing the parenthesis first makes the print apply to the whole: "a -o b" becomes "( a
        // -o b ) -print", where without it the print would join b alone.
        insert_internal(close_row, argv, argc, ")", true);
        insert_internal(print_row, argv, argc, "-print", true);
    } else {
        pred_list = paren->pred_next;
        free(paren);
    }
}

static PredFunc row_routine(const char *name) {
    const ParserTableEntry *row = find_parser(name);
    return row == nullptr ? nullptr : row->pred_func;
}

static bool list_uses(PredFunc func) {
    // Without this, a node that has no routine would match a null func and count as a use.
    if (func == nullptr)
        return false;
    for (const Predicate *node = pred_list; node != nullptr; node = node->pred_next)
        if (node->pred_func == func)
            return true;
    return false;
}

static void check_delete_and_prune() {
    if (list_uses(row_routine("delete")) && list_uses(row_routine("prune")) &&
        !options.depth_explicit)
        error(1, 0,
              "The -delete action atomatically turns on -depth, but -prune does nothing when "
              "-depth is in effect.  If you want to carry on anyway, just explicitly use the "
              "-depth option.");
}

static bool tree_debugging() {
    return (options.debug_flags & (DEBUG_TREE | DEBUG_TREE_OPT)) != 0;
}

Predicate *build_expression(int argc, char **argv, int first) {
    eval_tree = build_unoptimised_tree(argc, argv, first);
    optimise_tree(&eval_tree);
    return eval_tree;
}

Predicate *build_unoptimised_tree(int argc, char **argv, int first) {
    pred_list = pred_list_last = nullptr;
    int i = first;
    while (i < argc && !starts_expression(argv[i], true))
        ++i;

    const ParserTableEntry *open_row = required_row("(");
    const ParserTableEntry *close_row = required_row(")");
    const ParserTableEntry *print_row = required_row("print");

    // The whole user expression goes inside this parenthesis.
    insert_internal(open_row, argv, argc, "(", true);
    first_non_option = nullptr;
    // parse_words checks only the nodes added after the last one it found in the list, so the
    // parenthesis has to be checked here.
    check_pred_list(pred_list);

    parse_words(argc, argv, i);
    settle_default_action(argc, argv, close_row, print_row);

    if (tree_debugging()) {
        fputs("Predicate List:\n", stderr);
        dump_pred_list(stderr, pred_list);
    }
    check_delete_and_prune();
    check_pred_list(pred_list);

    Predicate *cursor = pred_list;
    eval_tree = parse_expr(&cursor, NO_PREC, nullptr);
    derive_rates(eval_tree);

    // A node left over means the parse stopped early. "a )" becomes "( a ) ) -print": the user's
    // ")" closes the artificial "(", and the artificial ")" is what remains.
    if (cursor != nullptr) {
        if (cursor->p_type == CLOSE_PAREN)
            error(1, 0, "you have too many ')'");
        if (cursor->p_name != nullptr)
            error(1, 0, "unexpected extra predicate '%s'", cursor->p_name);
        error(1, 0, "unexpected extra predicate");
    }

    if (tree_debugging()) {
        fputs("Eval Tree:\n", stderr);
        dump_tree(stderr, eval_tree, 0);
    }
    return eval_tree;
}

// A lone "!" runs into the artificial ")", so the message says an expression is missing after it;
// in "( ! )" the ")" is the user's, and the message names both ends of the gap.
[[noreturn]] static void report_missing_operand(const Predicate *close,
                                                const Predicate *prev_node) {
    if (prev_node != nullptr && (prev_node->p_type == UNI_OP || prev_node->p_type == BI_OP) &&
        !close->artificial)
        error(1, 0, "expected an expression between '%s' and ')'", name_of(prev_node));
    if (close->artificial)
        error(1, 0, "expected an expression after '%s'", name_of(prev_node));
    error(1, 0, "invalid expression; you have too many ')'");
    abort(); // not reached: error exits with status 1
}

// The nesting of '(' and '!' is bounded. No walk of the tree recurses along it
// (parsing, optimising and the dumps not at all, evaluation a few levels), so
// the deepest expression allowed needs little more of the program's stack than
// a flat one.
constexpr int max_nesting = 1000;

static void enter_nested_operand(int *nesting) {
    if (++*nesting > max_nesting)
        error(1, 0, "the expression is nested too deeply: more than %d levels of '(' and '!'",
              max_nesting);
}

// The checks before the operand inside the parenthesis `open` at *cursor, which is
// left on that operand's first node.
static void open_parenthesis(Predicate **cursor, const Predicate *open, int *nesting) {
    Predicate *next = open->pred_next;
    if (next == nullptr || next->artificial)
        error(1, 0,
              "invalid expression; expected to find a ')' but didn't see one.  Perhaps you need "
              "an extra predicate after '%s'",
              name_of(open));
    *cursor = next;
    if (next->p_type == CLOSE_PAREN)
        error(1, 0, "invalid expression; empty parentheses are not allowed.");
    // The parenthesis around the whole expression is not the user's.
    if (!open->artificial)
        enter_nested_operand(nesting);
}

static void close_parenthesis(Predicate **cursor) {
    if (*cursor == nullptr || (*cursor)->p_type != CLOSE_PAREN)
        error(1, 0,
              "invalid expression; I was expecting to find a ')' somewhere but did not see one.");
    *cursor = (*cursor)->pred_next;
}

// The precedence parser keeps its own stack: one level for each operand being
// parsed, with the operator or parenthesis waiting for it.
enum class Awaiting { Nothing, Negated, Parenthesised, RightOperand };

struct ParseLevel {
    Precedence prev_prec;       // operators binding tighter than this continue the operand
    const Predicate *prev_node; // the enclosing operator or parenthesis, or null
    Awaiting awaiting;          // what the operand parsed above this level is for
    Predicate *waiting;         // the node it is for
    int outer_nesting;          // for a parenthesis: the nesting outside it
};

struct ParseStack {
    ParseLevel *levels = nullptr;
    size_t depth = 0, capacity = 0;
    int nesting = 0; // the '(' and '!' around the operand being parsed

    ParseLevel &push(Precedence prev_prec, const Predicate *prev_node) {
        if (depth == capacity) {
            capacity = capacity == 0 ? 16 : 2 * capacity;
            levels = static_cast<ParseLevel *>(xreallocarray(levels, capacity, sizeof *levels));
        }
        levels[depth] = {prev_prec, prev_node, Awaiting::Nothing, nullptr, 0};
        return levels[depth++];
    }
    ParseLevel &top() { return levels[depth - 1]; }
    ~ParseStack() { free(levels); }
};

// Reads the start of an operand at *cursor: a primary is the operand (returned);
// '!' and '(' push the level of the operand they hold (null returned).
static Predicate *start_operand(Predicate **cursor, ParseStack *stack) {
    ParseLevel &level = stack->top();
    Predicate *p = *cursor;
    if (p == nullptr)
        error(1, 0, "invalid expression");
    switch (p->p_type) {
    case PRIMARY:
        *cursor = p->pred_next;
        return p;
    case UNI_OP:
        *cursor = p->pred_next;
        enter_nested_operand(&stack->nesting);
        level.awaiting = Awaiting::Negated;
        level.waiting = p;
        stack->push(NEGATE_PREC, p);
        return nullptr;
    case OPEN_PAREN: {
        const int outer = stack->nesting;
        open_parenthesis(cursor, p, &stack->nesting);
        level.awaiting = Awaiting::Parenthesised;
        level.waiting = p;
        level.outer_nesting = outer;
        stack->push(NO_PREC, p);
        return nullptr;
    }
    case CLOSE_PAREN:
        report_missing_operand(p, level.prev_node);
    case BI_OP:
        error(1, 0,
              "invalid expression; you have used a binary operator '%s' with nothing before it.",
              name_of(p));
        break;
    case NO_TYPE:
        error(1, 0, "invalid expression");
        break;
    default:
        error(1, 0, "oops -- invalid expression type!");
        break;
    }
    abort(); // not reached: error exits with status 1
}

// Joins the operators at *cursor that bind tighter than the top level's to
// `operand`. Returns the finished operand, or null when a binary operator pushed
// the level of its right operand.
static Predicate *continue_operand(Predicate **cursor, ParseStack *stack, Predicate *operand) {
    ParseLevel &level = stack->top();
    while (*cursor != nullptr && (*cursor)->p_prec > level.prev_prec) {
        Predicate *q = *cursor;
        switch (q->p_type) {
        case BI_OP:
            q->pred_left = operand;
            *cursor = q->pred_next;
            level.awaiting = Awaiting::RightOperand;
            level.waiting = q;
            stack->push(q->p_prec, q);
            return nullptr;
        case CLOSE_PAREN:
            return operand;
        case NO_TYPE:
        case PRIMARY:
        case UNI_OP:
        case OPEN_PAREN:
            error(1, 0, "invalid expression");
            break;
        default:
            error(1, 0, "oops -- invalid expression type (%d)!", static_cast<int>(q->p_type));
            break;
        }
    }
    if (operand == nullptr)
        error(1, 0, "invalid expression");
    return operand;
}

// Hands the finished operand of the level just left to the one below, which
// waited for it; returns what that level's operand now is.
static Predicate *complete_operand(Predicate **cursor, ParseStack *stack, Predicate *operand) {
    ParseLevel *level = &stack->top();
    Predicate *node = level->waiting;
    switch (level->awaiting) {
    case Awaiting::Negated:
        node->pred_right = operand;
        --stack->nesting;
        return node;
    case Awaiting::Parenthesised:
        stack->nesting = level->outer_nesting;
        close_parenthesis(cursor);
        return operand;
    case Awaiting::RightOperand:
        node->pred_right = operand;
        return node;
    case Awaiting::Nothing:
        break;
    }
    internal_error("a level of the expression parser waits for an operand");
}

Predicate *parse_expr(Predicate **cursor, Precedence prev_prec, const Predicate *prev_node) {
    ParseStack stack;
    stack.push(prev_prec, prev_node);
    Predicate *operand = nullptr;
    for (;;) {
        if (operand == nullptr) {
            operand = start_operand(cursor, &stack);
            continue;
        }
        Predicate *finished = continue_operand(cursor, &stack, operand);
        operand = nullptr;
        if (finished == nullptr)
            continue;
        if (--stack.depth == 0)
            return finished;
        operand = complete_operand(cursor, &stack, finished);
    }
}
