// Rated lattices merged into distinct ones, best first; whether the answer is weak; the confidence in it
// and the verdict in words.
#pragma once

#include <string>
#include <vector>

#include "qir/robust/rating.h"

namespace qir::robust {

// Distinct lattices, best first by the ranking key; sub- and superlattices of each other that give much
// the same pattern decided by their symmetry.
std::vector<Rated> merge(std::vector<Rated> all);

// A weak answer: more than one of the first 20 lines unindexed, or a figure below 20.
bool weak(const std::vector<Rated>& merged);

// "high", "medium" or "low" for the first of a non-empty merged list.
std::string confidence(const std::vector<Rated>& merged);

// The answer in a sentence, with the runner-up and why it loses.
std::string verdict(const std::vector<Rated>& merged);

}  // namespace qir::robust
