/*
 * Turns the words after the paths into a list of predicate nodes, and the list into the tree left
 * in eval_tree. Each word is looked up in the parser table, and its parse routine appends to the
 * shared list between pred_list and pred_list_last. An artificial "(" heads that list from the
 * start, and the default print is settled once the words are in. Only then does parse_expr link
 * the nodes by precedence, moving a cursor along pred_next. Rates are derived from the finished
 * tree, and the optimiser runs last. A bad expression ends the process, so callers get no failure
 * result.
 */
#include "expr/build.h"

#include <cstdlib>
#include <cstring>
#include <error.h>

#include "expr/dump.h"
#include "expr/help.h"
#include "expr/optimise.h"
#include "expr/parser.h"
#include "expr/rates.h"
#include "expr/tree.h"
#include "run/options.h"
#include "text/internal_error.h"

Predicate *eval_tree;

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
    // The routine gets a copy of the index past the last word, so it takes none of the user's
    // words and the caller's position does not move. The node it appends is then reached through
    // pred_list_last.
    int end = argc;
    entry->parser_func(entry, argv, &end);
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
        // An ordinary routine starts at the word after the primary, an ARG_SPECIAL one at the
        // primary itself. For an ordinary primary at index 3 with one argument, first_arg is 4,
        // the routine leaves i at 5 and arg_text becomes argv[4]; with no argument i stays 4 and
        // arg_text is null.
        if (entry->type != ARG_SPECIAL)
            ++i;
        const int first_arg = i;
        const Predicate *last_checked = pred_list_last;
        if (!entry->parser_func(entry, argv, &i))
            report_parse_failure(entry, argv, i, first_arg, word);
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

// Each '!' and '(' the parser is inside adds a level of recursion here and in
// every later walk of the tree; chains of one operator add none (they are
// walked in loops), so this bound keeps every walk within the stack.
constexpr int max_nesting = 1000;
static int nesting = 0;

static void enter_nested_operand() {
    if (++nesting > max_nesting)
        error(1, 0, "the expression is nested too deeply: more than %d levels of '(' and '!'",
              max_nesting);
}

// The operand that starts with the parenthesis `open` at *cursor.
static Predicate *parse_parenthesised(Predicate **cursor, const Predicate *open) {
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
    const int outer = nesting;
    if (!open->artificial)
        enter_nested_operand();
    Predicate *inner = parse_expr(cursor, NO_PREC, open);
    // Going back to the saved level suits both cases, since the artificial parenthesis added none
    // and a user's one added one.
    nesting = outer;
    if (*cursor == nullptr || (*cursor)->p_type != CLOSE_PAREN)
        error(1, 0,
              "invalid expression; I was expecting to find a ')' somewhere but did not see one.");
    *cursor = (*cursor)->pred_next;
    return inner;
}

// Reads one operand, then lets each operator above prev_prec take what was read so far as its left
// side. The comparison is strict, so an operator of equal precedence is left to the caller's loop:
// "a -o b -o c" gives "(a -o b) -o c", and a long chain adds no recursion depth.
Predicate *parse_expr(Predicate **cursor, Precedence prev_prec, const Predicate *prev_node) {
    Predicate *p = *cursor;
    // Reached when an operator is the last node, as with a trailing "-o" once the artificial
    // parenthesis has been dropped.
    if (p == nullptr)
        error(1, 0, "invalid expression");

    Predicate *operand = nullptr;
    switch (p->p_type) {
    case PRIMARY:
        operand = p;
        *cursor = p->pred_next;
        break;
    case UNI_OP:
        *cursor = p->pred_next;
        enter_nested_operand();
        // Only operators binding tighter than NEGATE_PREC are taken into the operand, so looser
        // ones apply to the negated result.
        p->pred_right = parse_expr(cursor, NEGATE_PREC, p);
        --nesting;
        operand = p;
        break;
    case OPEN_PAREN:
        operand = parse_parenthesised(cursor, p);
        break;
    case CLOSE_PAREN:
        report_missing_operand(p, prev_node);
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

    while (*cursor != nullptr && (*cursor)->p_prec > prev_prec) {
        Predicate *q = *cursor;
        switch (q->p_type) {
        case BI_OP:
            q->pred_left = operand;
            *cursor = q->pred_next;
            q->pred_right = parse_expr(cursor, q->p_prec, q);
            operand = q;
            break;
        case CLOSE_PAREN:
            // The ")" stays at the cursor, because parse_parenthesised checks for it and steps
            // over it.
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
