/*
 * Writes the predicate list and the expression tree as text for debugging. Each dump function
 * builds a DumpOutput for its stream, appends small pieces to it and lets its destructor write
 * what is left, so the text is complete on the stream once the function returns. The two tree
 * dumps also keep a DumpStack of pending steps: a popped step either prints something or pushes
 * further steps, in reverse of the order in which they are to appear. Nothing here changes the
 * nodes.
 */
#include "expr/dump.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "expr/costs.h"
#include "expr/evaluate.h"
#include "expr/operators.h"
#include "node/nodes.h"
#include "node/predicate.h"
#include "text/xalloc.h"
#include "util/options.h"

// The switch has no default, so a compiler can warn when an enumerator is added without a name;
// the return after it serves values outside the enumeration.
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

// A dump's text is gathered and written in large pieces: standard error is
// unbuffered, and a dump of a long expression has millions of small parts.
class DumpOutput {
  public:
    // The stream is borrowed: it is written to but never closed here.
    explicit DumpOutput(FILE *stream) : stream_(stream) {}
    DumpOutput(const DumpOutput &) = delete;
    DumpOutput &operator=(const DumpOutput &) = delete;
    // Writes the remainder, which is usually the whole of a short dump. Text that must follow the
    // dump on the same stream can therefore be written only after this object is gone.
    ~DumpOutput() {
        flush();
        free(text_);
    }

    void put(const char *text) { put(text, strlen(text)); }
    void put(char c) { put(&c, 1); }
    // Flushing after the append keeps used_ below kFlushAt between calls. A piece longer than that
    // is still taken whole, since room_for grows the buffer first.
    void put(const char *text, size_t length) {
        room_for(length);
        memcpy(text_ + used_, text, length);
        used_ += length;
        if (used_ >= kFlushAt)
            flush();
    }
    // Formats into a small array first and goes straight to the buffer only when the result is too
    // long for it. The attribute counts the hidden object argument as 1, so the format is argument
    // 2.
    [[gnu::format(printf, 2, 3)]] void print(const char *format, ...) {
        va_list args;
        va_start(args, format);
        char small[256];
        const int length = vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (length < 0)
            return;
        // vsnprintf returns the length without the terminating null: 255 characters fit in the 256
        // bytes, while 256 would have been cut and take the longer path.
        if (static_cast<size_t>(length) < sizeof small) {
            put(small, static_cast<size_t>(length));
            return;
        }
        // The extra byte is for the null that vsnprintf writes. It is not added to used_, so the
        // next piece overwrites it.
        room_for(static_cast<size_t>(length) + 1);
        // The first vsnprintf used up the argument list, so it has to be started again for the
        // second pass.
        va_start(args, format);
        vsnprintf(text_ + used_, static_cast<size_t>(length) + 1, format, args);
        va_end(args);
        used_ += static_cast<size_t>(length);
        if (used_ >= kFlushAt)
            flush();
    }
    void indent(int levels) {
        for (int k = 0; k < levels; ++k)
            put("    ", 4);
    }

  private:
    // Both the amount of text that triggers a write and the buffer's first capacity.
    static constexpr size_t kFlushAt = 64 * 1024;

    // Makes room for `length` more bytes by doubling. With 65000 bytes used of 65536, a request
    // for 1000 gives a capacity of 131072. The buffer may move, so no pointer into text_ may be
    // kept across a call.
    void room_for(size_t length) {
        if (used_ + length <= capacity_)
            return;
        size_t capacity = capacity_ == 0 ? kFlushAt : capacity_;
        while (capacity < used_ + length)
            capacity *= 2;
        text_ = static_cast<char *>(xrealloc(text_, capacity));
        capacity_ = capacity;
    }
    void flush() {
        if (used_ > 0)
            fwrite(text_, 1, used_, stream_);
        used_ = 0;
    }

    FILE *stream_;
    char *text_ = nullptr;
    size_t used_ = 0, capacity_ = 0;
};

void dump_pred_list(FILE *stream, const Predicate *list) {
    DumpOutput out(stream);
    for (const Predicate *node = list; node != nullptr; node = node->pred_next) {
        const char *name = name_of(node);
        size_t length = strlen(name);
        // Blanks at the end of a name are left out of the brackets; the length check stops the
        // scan on an empty or all-blank name, which prints as "[] ".
        while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
            --length;
        out.put('[');
        out.put(name, length);
        out.put("] ");
    }
    out.put('\n');
}

// The dumps walk the tree with a stack of their own, not by recursion: a chain
// of one operator is as deep as the command line is long.
struct DumpStep {
    // One of the TREE_ values in dump_tree or of the LINE_ values in dump_command_line. The two
    // sets overlap, so a stack must hold steps of one dump only.
    int kind; // what to do with `node`; the values are the dump's own
    const Predicate *node;
    int indent;
};

// Owns its array and frees it at the end, so it must not be copied: two copies would free the same
// memory.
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
    // The stack must not be empty; the loops test depth before each call.
    DumpStep pop() { return steps[--depth]; }
    ~DumpStack() { free(steps); }
};

// One line for one node, children excluded. The "#" in the rate's format keeps trailing zeros at
// two significant digits, so 0.8 prints as 0.80 and 1 as 1.0.
static void dump_node_line(DumpOutput &out, const Predicate *node, int indent) {
    out.indent(indent);
    out.put("pred=[");
    out.put(name_of(node));
    if (node->arg_text != nullptr) {
        out.put(' ');
        out.put(node->arg_text);
    }
    out.print("] type=%s prec=%s", type_name(node->p_type), prec_name(node->p_prec));
    out.print(" cost=%s rate=%#03.2g %sside effects ", cost_name(node->p_cost),
              static_cast<double>(node->est_success_rate), node->side_effects ? "" : "no ");
    if (node->need_stat || node->need_type) {
        out.put("Needs ");
        if (node->need_stat)
            out.put("stat");
        if (node->need_type)
            out.put(node->need_stat ? ",type" : "type");
    }
    out.put('\n');
}

enum { TREE_NODE, TREE_RIGHT };

// Prints a node's line, then its left subtree, then its right one, each a level deeper. A
// TREE_NODE step prints the line and schedules the children; a TREE_RIGHT step resumes the same
// node once its left subtree is finished. A null tree prints nothing.
void dump_tree(FILE *stream, const Predicate *tree, int indent) {
    DumpOutput out(stream);
    DumpStack stack;
    if (tree != nullptr)
        stack.push(TREE_NODE, tree, indent);
    while (stack.depth > 0) {
        const DumpStep step = stack.pop();
        const Predicate *node = step.node;
        if (step.kind == TREE_RIGHT) {
            out.indent(step.indent);
            if (node->pred_right == nullptr) {
                out.put("no right.\n");
            } else {
                out.put("right:\n");
                stack.push(TREE_NODE, node->pred_right, step.indent + 1);
            }
            continue;
        }
        dump_node_line(out, node, step.indent);
        out.indent(step.indent);
        if (node->pred_left == nullptr) {
            if (node->pred_right == nullptr) {
                out.put("no children.\n");
                continue;
            }
            out.put("no left.\n");
            stack.push(TREE_RIGHT, node, step.indent);
        } else {
            out.put("left:\n");
            // Pushed before the left child so that it is popped after it, and after everything the
            // left subtree pushes in the meantime.
            stack.push(TREE_RIGHT, node, step.indent);
            stack.push(TREE_NODE, node->pred_left, step.indent + 1);
        }
    }
}

// Tells the operators apart by routine, so a comma or a negation, also an operator, is not
// counted.
static bool is_and_or(const Predicate *node) {
    return node->pred_func == pred_and || node->pred_func == pred_or;
}

static void dump_node_words(DumpOutput &out, const Predicate *node) {
    if (node->need_stat)
        out.put("[call stat] ");
    if (node->need_type)
        out.put("[need type] ");
    out.put(name_of(node));
    if (node->arg_text != nullptr) {
        out.put(' ');
        out.put(node->arg_text);
    }
    // With 3 successes in 4 evaluations and the rates flag on, "[3/4=0.75] " follows the estimate;
    // a node never evaluated shows "[0/0=_] ", which avoids dividing by zero.
    out.print(" [%g] ", static_cast<double>(node->est_success_rate));
    if (options.debug_flags & DEBUG_RATES) {
        out.print("[%ld/%ld", static_cast<long>(node->successes),
                  static_cast<long>(node->evaluations));
        if (node->evaluations != 0)
            out.print("=%g] ", static_cast<double>(node->successes) /
                                   static_cast<double>(node->evaluations));
        else
            out.put("=_] ");
    }
}

enum { LINE_NODE, LINE_OPERAND, LINE_WORDS, LINE_OPEN, LINE_CLOSE };

// A node is its left operand, its own words, its right operand. An operand that
// is an and/or node without a left operand stands for its right operand alone,
// and one with children is put between parentheses.
void dump_command_line(FILE *stream, const Predicate *tree) {
    DumpOutput out(stream);
    DumpStack stack;
    if (tree != nullptr)
        stack.push(LINE_NODE, tree);
    while (stack.depth > 0) {
        const DumpStep step = stack.pop();
        const Predicate *node = step.node;
        switch (step.kind) {
        case LINE_NODE:
            // Pushed backwards: the left operand, on top, is printed first, then the node's words,
            // then the right operand. Missing operands are pushed as null and dropped by
            // LINE_OPERAND.
            stack.push(LINE_OPERAND, node->pred_right);
            stack.push(LINE_WORDS, node);
            stack.push(LINE_OPERAND, node->pred_left);
            break;
        case LINE_OPERAND:
            // A loop, since such nodes can follow one another: an and without a left operand whose
            // right is an or without one prints only the or's right operand. The root arrives as
            // LINE_NODE and so is never skipped.
            while (node != nullptr && is_and_or(node) && node->pred_left == nullptr)
                node = node->pred_right;
            if (node == nullptr)
                break;
            // For (a and b) or c, the and node gets parentheses and c, having no children, gets
            // none. A negation has a child, so it is enclosed too when it is an operand.
            if (node->pred_left != nullptr || node->pred_right != nullptr) {
                stack.push(LINE_CLOSE, node);
                stack.push(LINE_NODE, node);
                stack.push(LINE_OPEN, node);
            } else {
                stack.push(LINE_NODE, node);
            }
            break;
        case LINE_WORDS:
            dump_node_words(out, node);
            break;
        case LINE_OPEN:
            out.put(" ( ");
            break;
        case LINE_CLOSE:
            out.put(" ) ");
            break;
        }
    }
}

// The newline can follow directly because dump_command_line has written out its buffer by the time
// it returns.
void show_success_rates(const Predicate *tree) {
    if (!(options.debug_flags & DEBUG_RATES))
        return;
    fputs("Predicate success rates after completion:\n", stderr);
    dump_command_line(stderr, tree);
    fputc('\n', stderr);
}
