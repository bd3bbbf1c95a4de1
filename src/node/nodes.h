// Predicate nodes: creating them, the flat list they form while the command line
// is parsed, the tree the run evaluates, and walks of it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "node/predicate.h"
#include "text/xalloc.h"

extern Predicate *pred_list;
extern Predicate *pred_list_last;
// The expression the run evaluates, once it is built.
extern Predicate *eval_tree;

// Appends a node with every field at its default, made for the row `entry`.
Predicate *new_pred(const ParserTableEntry *entry);
// The and node that -a and the implicit and make.
Predicate *new_and_node(const ParserTableEntry *entry);
// A PRIMARY node with the row's predicate routine and that routine's traits
// (node/traits.h), for the parse routine to fill in. The driver joins it to an
// operand before it with the implicit and.
Predicate *insert_primary(const ParserTableEntry *entry);
// The same with the routine `func` (of the row's family) in place of the row's.
Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func);
// A copy of `record` on the heap, for the argument member of a node (it lives as
// long as the node).
template <typename T> T *new_args(const T &record) {
    return new (xmalloc(sizeof(T))) T(record);
}
// The node's name as the command line gave it; "" for a node without one, or no node.
const char *name_of(const Predicate *node);
// Calls `visit` on every node of `tree`: left subtree, node, right subtree. Iterative,
// so that a very deep tree cannot exhaust the stack.
void for_each_node_in_order(Predicate *tree, void (*visit)(Predicate *node));
// A walk stack's items moved to twice their `capacity`, on the heap.
void *grow_walk_stack(void *items, const void *first, size_t capacity, size_t item_size);

// Walks of the tree keep a stack of their own (an expression is nested as deeply as
// the parser allows, and the program may have little stack): the first entries live
// in the struct itself (about 512 bytes of them), so a walk of an ordinary tree
// costs no allocation.
template <typename T> struct WalkStack {
    static constexpr size_t kFirst = sizeof(T) < 256 ? 512 / sizeof(T) : 2;
    T first[kFirst];
    T *items = first;
    size_t depth = 0, capacity = kFirst;

    WalkStack() = default;
    WalkStack(const WalkStack &) = delete;
    WalkStack &operator=(const WalkStack &) = delete;
    ~WalkStack() {
        if (items != first)
            free(items);
    }
    void push(const T &item) {
        if (depth == capacity) {
            items = static_cast<T *>(grow_walk_stack(items, first, capacity, sizeof(T)));
            capacity *= 2;
        }
        items[depth++] = item;
    }
    T pop() { return items[--depth]; }
    T &top() { return items[depth - 1]; }
    bool empty() const { return depth == 0; }
};

struct PostOrderStep {
    Predicate *node;
    bool subtrees_done; // its subtrees have been visited: the node's turn
};

// Calls `visit` on every node of `tree` after both its subtrees, the right one
// first: right subtree, left subtree, node.
template <typename Visit> void for_each_node_post_order(Predicate *tree, Visit visit) {
    WalkStack<PostOrderStep> stack;
    Predicate *node = tree;
    for (;;) {
        // Down from `node`; each operator waits on the stack for its operands.
        while (node != nullptr) {
            Predicate *left = node->pred_left, *right = node->pred_right;
            if (left == nullptr && right == nullptr) {
                visit(node);
                break;
            }
            stack.push({node, true});
            if (right != nullptr && right->pred_left == nullptr && right->pred_right == nullptr) {
                visit(right); // an operand without operands: its turn is now
                node = left;
                continue;
            }
            if (left != nullptr && right != nullptr)
                stack.push({left, false});
            node = right != nullptr ? right : left;
        }
        if (stack.empty())
            return;
        const PostOrderStep step = stack.pop();
        node = step.node;
        if (step.subtrees_done) {
            visit(node);
            node = nullptr;
        }
    }
}
