/*
 * Decides whether the unrolled, generated solver may run, by comparing the structure that
 * buildSparseStructure works out for the stored netlist with the generated tables. buildStructure
 * fills the model's structure arrays, turns useGeneratedSolver on only when every check agrees,
 * and marks which step rows hold node voltages.
 */
#include "CircuitModel.h"
#include "SparseStructure.h"

// Kept apart from SparseStructure.cpp because it needs the generated tables,
// which the generator itself (linking SparseStructure.cpp) cannot have yet.

namespace tovek
{

bool matchesGeneratedStructure (const NetlistView& netlist, int32_t nonZeroCount,
                                const int32_t (&eliminationOrder)[unknownCount],
                                const int32_t (&positionMap)[unknownCount][unknownCount])
{
    if (nonZeroCount != generatedNonZeroCount)
        return false;

    for (int k = 0; k < unknownCount; ++k)
        if (eliminationOrder[k] != generatedOrder[k])
            return false;

    // positionMap is read as one flat array, so each pattern entry's index names a row and column
    // pair; only the generated nonzeros are compared.
    const int32_t* flatPositions = &positionMap[0][0];
    for (int32_t n = 0; n < generatedNonZeroCount; ++n)
        if (flatPositions[generatedPattern[n].index] != generatedPattern[n].position)
            return false;

    int32_t columns[nodeColumnCount];
    if (! collectNodeColumns (netlist, columns))
        return false;
    for (int n = 0; n < nodeColumnCount; ++n)
        if (columns[n] != generatedNodeColumns[n])
            return false;

    return true;
}

void CircuitModel::buildStructure()
{
    const auto netlist = storedNetlist();
    buildSparseStructure (netlist, { positionMap, permutation, eliminationOrder, diagonalPositions, eliminationRanges,
                                     eliminationOps, updateOps, substitutionOps, substitutionRanges, nonZeroCount });
    // Any mismatch, the node columns included, leaves the general solver in use.
    useGeneratedSolver = matchesGeneratedStructure (netlist, nonZeroCount, eliminationOrder, positionMap);
    // eliminationOrder maps step row k to its unknown, and unknowns below nodeCount are node
    // voltages.
    for (int32_t k = 0; k < unknownCount; ++k)
        nodeStepWeights[k] = eliminationOrder[k] < nodeCount ? 1.0 : 0.0;
}

} // namespace tovek
