/*
 * Finds the traits of a predicate routine by a linear search of its family's table and copies them
 * into a new node.
 */
#include "node/traits.h"

#include "text/internal_error.h"

const PrimaryTraits *family_traits_of(const FamilyTraits *family, PredFunc func) {
    if (family == nullptr)
        return nullptr;
    for (size_t k = 0; k < family->count; ++k)
        if (family->rows[k].pred_func == func)
            return &family->rows[k];
    return nullptr;
}

const PrimaryTraits *node_traits(const Predicate *node) {
    const ParserTableEntry *entry = node->parser_entry;
    // The node's own pred_func is the key, not the row's, because insert_primary_with may have put
    // another routine of the family in its place.
    return entry != nullptr ? family_traits_of(entry->family, node->pred_func) : nullptr;
}

void apply_traits(Predicate *node) {
    const PrimaryTraits *traits = node_traits(node);
    if (traits == nullptr)
        internal_error("every predicate routine has its traits stated by its family");
    node->side_effects = traits->side_effects;
    node->no_default_print = traits->no_default_print;
    node->need_stat = traits->need_stat;
    node->need_type = traits->need_type;
    node->est_success_rate = traits->rate;
}
