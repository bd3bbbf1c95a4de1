// Success rates of operator nodes, derived from their operands.
#pragma once

struct Predicate;

// Computes the success rates of the operators of `tree` from their operands;
// returns the rate of the whole tree.
float derive_rates(Predicate *tree);

// `rate` held within [0, 1].
float clamp_rate(float rate);
