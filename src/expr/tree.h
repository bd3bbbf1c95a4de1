// Predicate nodes: creating them, the flat list they form while the command line
// is parsed, and its consistency rules.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "node/predicate.h"

extern Predicate *pred_list;
extern Predicate *pred_list_last;

// Appends a node with every field at its default, made for the row `entry`.
Predicate *new_pred(const ParserTableEntry *entry);
// The same, after an implicit -a when the list so far ends in an operand.
Predicate *new_pred_implicit_and(const ParserTableEntry *entry);
// The and node that -a and the implicit and make, appended without an implicit and.
Predicate *new_and_node(const ParserTableEntry *entry);
// A PRIMARY node with the row's predicate routine and that routine's traits
// (expr/traits.h), for the parse routine to fill in.
Predicate *insert_primary(const ParserTableEntry *entry);
// The same with the routine `func` in place of the row's.
Predicate *insert_primary_with(const ParserTableEntry *entry, PredFunc func);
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

// Checks the consistency rules on `from` and every node after it in the list.
void check_pred_list(const Predicate *from);
