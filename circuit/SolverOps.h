#pragma once

// The records of the sparse solver's operation lists. They replay one LU
// elimination and back substitution in a fixed order, so a solve searches
// nothing and allocates nothing.

#include <cstdint>

namespace tovek
{

// One below-diagonal entry (row, k) of the filled pattern, owned by step k.
struct EliminationOp
{
    int32_t row;                // i > k
    int32_t multiplierPosition; // position of (i, k)
    int32_t updateBegin;        // its run of UpdateOps
    int32_t updateEnd;
};

// workValues[destination] -= multiplier * workValues[source]
struct UpdateOp
{
    int32_t destination; // position of (i, j)
    int32_t source;      // position of (k, j)
};

// One above-diagonal entry (k, column) of the back substitution of row k.
struct SubstitutionOp
{
    int32_t column;
    int32_t position;
};

} // namespace tovek
