#pragma once

// The shape of the circuit's Jacobian, worked out once from a netlist: a
// symmetric pattern, a fill-reducing pivot order by greedy minimum degree, a
// storage position for every entry that is non-zero before or after
// elimination, and the flat operation lists that replay the LU elimination and
// the back substitution.
//
// It runs over a NetlistView rather than on the model, so that the model, the
// tests (on altered netlists) and the build-time solver generator all use the
// one definition.

#include "Netlist.h"
#include "SolverOps.h"

#include <cstdint>
#include <vector>

namespace tovek
{

// Capacities reserved for the operation lists before they are filled, so that
// every later rebuild refills them without allocating.
constexpr std::size_t reservedEliminationOps = 7744;
constexpr std::size_t reservedUpdateOps = 227157;
constexpr std::size_t reservedSubstitutionOps = 7744;

// The pivot refused by the sparse elimination (it hands over to the dense fallback).
constexpr double sparsePivotThreshold = 1e-8;

// (row unknown, column unknown) -> structurally non-zero.
using StructurePattern = bool[unknownCount][unknownCount];

// Where the structure is written: the model's own members, or any storage of
// the same shape (the generator's, a test's).
struct SparseStructureTargets
{
    int32_t (&positionMap)[unknownCount][unknownCount];
    int32_t (&permutation)[unknownCount];
    int32_t (&eliminationOrder)[unknownCount];
    int32_t (&diagonalPositions)[unknownCount];
    int32_t (&eliminationRanges)[unknownCount + 1];
    std::vector<EliminationOp>& eliminationOps;
    std::vector<UpdateOp>& updateOps;
    std::vector<SubstitutionOp>& substitutionOps;
    int32_t (&substitutionRanges)[unknownCount + 1];
    int32_t& nonZeroCount;
};

// The pattern the netlist itself implies (diagonal included, before fill-in):
// every terminal pair of every element, and the transformer block. Node codes
// that are not unknowns (ground, the input sources) have no row or column.
// Returns the number of entries set.
int32_t markNetlistPattern (const NetlistView& netlist, StructurePattern& pattern);

// Pattern, pivot order, fill-in, positions and the three operation lists.
// The lists are emptied first and keep their storage.
void buildSparseStructure (const NetlistView& netlist, const SparseStructureTargets& targets);

// A structure held in its own storage (about 2 MB with the reservations), for
// code that has no model: the generator and the tests.
struct SparseStructure
{
    int32_t positionMap[unknownCount][unknownCount] = {};
    int32_t permutation[unknownCount] = {};
    int32_t eliminationOrder[unknownCount] = {};
    int32_t diagonalPositions[unknownCount] = {};
    int32_t eliminationRanges[unknownCount + 1] = {};
    std::vector<EliminationOp> eliminationOps;
    std::vector<UpdateOp> updateOps;
    std::vector<SubstitutionOp> substitutionOps;
    int32_t substitutionRanges[unknownCount + 1] = {};
    int32_t nonZeroCount = 0;

    SparseStructureTargets targets()
    {
        return { positionMap, permutation, eliminationOrder, diagonalPositions, eliminationRanges,
                 eliminationOps, updateOps, substitutionOps, substitutionRanges, nonZeroCount };
    }
};

// The node columns of a netlist, each table in row order: nodeA, nodeB of every
// resistor; nodeA, nodeB of every capacitor; plate, grid, cathode of every
// triode; plate, grid, cathode, screen of every pentode.
constexpr int nodeColumnCount = 2 * resistorCount + 2 * capacitorCount + 3 * triodeCount + 4 * pentodeCount;

// Writes the node columns of the netlist; false when its tables do not have the
// stored netlist's row counts (the columns would not line up).
bool collectNodeColumns (const NetlistView& netlist, int32_t (&columns)[nodeColumnCount]);

// One entry of a filled pattern: index = row step * 88 + column step.
struct PatternEntry
{
    int32_t index;
    int32_t position;
};

// Tables of the unrolled solver, written at build time by generator/ from the
// stored netlist (steps of buildSparseStructure, nothing else).
extern const int32_t generatedNonZeroCount;
extern const int32_t generatedOrder[unknownCount];
extern const PatternEntry generatedPattern[];       // generatedNonZeroCount entries
extern const int32_t generatedNodeColumns[nodeColumnCount];

// Whether a structure built from this netlist is the one the unrolled solver
// was generated for: same number of positions, same pivot order, same
// positions, and the same node columns (a netlist that differs only where the
// pattern cannot see it still fails).
bool matchesGeneratedStructure (const NetlistView& netlist, int32_t nonZeroCount,
                                const int32_t (&eliminationOrder)[unknownCount],
                                const int32_t (&positionMap)[unknownCount][unknownCount]);

} // namespace tovek
