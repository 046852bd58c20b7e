// The matrix structure of the amplifier: its pattern, pivot order, positions
// and operation lists, and the check that lets the unrolled solver run only on
// the structure it was generated for.

#include "CircuitModelTestAccess.h"
#include "NetlistCopy.h"
#include "SparseStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

// Each call builds a separate structure on the heap, with buildSparseStructure filling it through
// targets(), so no build state is shared between tests or cases.
std::unique_ptr<SparseStructure> structureOf (const NetlistView& netlist)
{
    auto structure = std::make_unique<SparseStructure>();
    buildSparseStructure (netlist, structure->targets());
    return structure;
}

// The netlist is passed alongside the structure's count, order and position map, so the check can
// fail even when the structure itself is identical (see the swapped-terminal cases below).
bool matchesGenerated (const SparseStructure& s, const NetlistView& netlist)
{
    return matchesGeneratedStructure (netlist, s.nonZeroCount, s.eliminationOrder, s.positionMap);
}

TEST (SparseStructure, StoredNetlistGivesTheKnownFigures)
{
    StructurePattern pattern;
    // 360 is the count of entries stamped by the netlist alone; 464 - 360 gives the fill-in figure
    // noted on the next line.
    EXPECT_EQ (markNetlistPattern (storedNetlist(), pattern), 360);

    const auto s = structureOf (storedNetlist());
    EXPECT_EQ (s->nonZeroCount, 464); // 104 of them fill-in
    // Elimination and substitution lists are both 188 long. Updates number 476 because one
    // elimination op owns a range of updates, one per pivot-row entry right of the diagonal.
    EXPECT_EQ (s->eliminationOps.size(), 188u);
    EXPECT_EQ (s->updateOps.size(), 476u);
    EXPECT_EQ (s->substitutionOps.size(), 188u);

    // Only the first 14 and the last 12 steps are pinned; the last slice ends at step 88, the
    // length of eliminationOrder.
    const std::vector<int32_t> firstSteps { 0, 7, 17, 18, 19, 21, 29, 39, 40, 41, 43, 62, 69, 8 };
    const std::vector<int32_t> lastSteps { 1, 48, 49, 50, 3, 2, 63, 64, 84, 85, 86, 87 };
    EXPECT_EQ (std::vector<int32_t> (s->eliminationOrder, s->eliminationOrder + 14), firstSteps);
    EXPECT_EQ (std::vector<int32_t> (s->eliminationOrder + 76, s->eliminationOrder + 88), lastSteps);

    // Positions follow the row-by-row numbering of the filled pattern. Row 0 holds (0,0)=0 and
    // (0,57)=1 and nothing else, since row 1 starts at 2. The last diagonal, (87,87), takes 463,
    // the final index of 464.
    EXPECT_EQ (s->positionMap[0][0], 0);
    EXPECT_EQ (s->positionMap[0][57], 1);
    EXPECT_EQ (s->positionMap[1][1], 2);
    EXPECT_EQ (s->positionMap[1][17], 3);
    EXPECT_EQ (s->positionMap[87][87], 463);

    // Step 0 has only (0,57) off the diagonal, so its single op eliminates row 57 with multiplier
    // (57,0)=212. Its one update takes the pivot row's (0,57) at position 1 into (57,57) at 213.
    const auto& first = s->eliminationOps.front();
    EXPECT_EQ (first.row, 57);
    EXPECT_EQ (first.multiplierPosition, 212);
    ASSERT_EQ (first.updateEnd - first.updateBegin, 1);
    EXPECT_EQ (s->updateOps[first.updateBegin].destination, 213);
    EXPECT_EQ (s->updateOps[first.updateBegin].source, 1);
}

// The degrees at which the later pivots were chosen, replayed on the pattern
// the netlist implies: this pins the minimum-degree rule and its fill-in, not
// just the resulting order.
TEST (SparseStructure, PivotsAreChosenAtTheirMinimumDegree)
{
    // The pattern holds only the netlist's own entries, without fill-in; the loop below replays
    // elimination on it in the stored order.
    StructurePattern pattern;
    markNetlistPattern (storedNetlist(), pattern);
    const auto s = structureOf (storedNetlist());

    // eliminated, pattern and u all use unknown numbers, not step numbers.
    bool eliminated[unknownCount] = {};
    std::vector<int> degrees;
    for (int k = 0; k < unknownCount; ++k)
    {
        const int u = s->eliminationOrder[k];
        // The degree counts u's neighbours that are still uneliminated at the moment u is pivoted,
        // leaving out u itself.
        int degree = 0;
        for (int v = 0; v < unknownCount; ++v)
            degree += (v != u && ! eliminated[v] && pattern[u][v]) ? 1 : 0;
        degrees.push_back (degree);

        // u is marked first so it gets no fill. Then every remaining pair of its neighbours is
        // joined, which is the fill-in that eliminating u produces and that later degrees see.
        eliminated[u] = true;
        for (int m = 0; m < unknownCount; ++m)
            for (int j = 0; j < unknownCount; ++j)
                if (! eliminated[m] && ! eliminated[j] && pattern[m][u] && pattern[u][j])
                    pattern[m][j] = true;
    }

    // The last pivot has degree 0 because no neighbour is left. A later pivot can have a higher
    // degree than an earlier one (3 then 4), because each elimination changes the degrees of the
    // rest.
    EXPECT_EQ (std::vector<int> (degrees.begin(), degrees.begin() + 13), std::vector<int> (13, 1));
    EXPECT_EQ (std::vector<int> (degrees.begin() + 76, degrees.end()),
               (std::vector<int> { 3, 4, 4, 3, 3, 6, 5, 4, 3, 2, 1, 0 }));
}

// What the solver and the equations rely on, for the stored netlist and for a
// rewired one: a symmetric filled pattern numbered row by row, inverse
// permutations, lists whose every reference lands on an existing entry, and a
// position for every entry that the equations stamp.
TEST (SparseStructure, InvariantsHoldForStoredAndRewiredNetlists)
{
    // A second netlist with two components moved, so the checks below are not tied to the stored
    // figures.
    NetlistCopy rewired;
    rewired.resistors[53].nodeB = 16;   // tuner injection moved to channel 1's input node
    rewired.capacitors[20].nodeB = 48;  // mixer coupling straight to a power grid

    for (const auto& netlist : { storedNetlist(), rewired.view() })
    {
        const auto s = structureOf (netlist);
        const auto& pm = s->positionMap;

        int32_t expectedPosition = 0;
        for (int i = 0; i < unknownCount; ++i)
        {
            // eliminationOrder maps step to unknown and permutation maps unknown back to step;
            // both must be inverse permutations.
            EXPECT_EQ (s->permutation[s->eliminationOrder[i]], i);
            EXPECT_EQ (s->diagonalPositions[i], pm[i][i]);
            // Every step needs a diagonal entry, and diagonalPositions caches where it is.
            EXPECT_GE (pm[i][i], 0);
            for (int j = 0; j < unknownCount; ++j)
            {
                // A negative value means no entry; the filled pattern must be symmetric.
                EXPECT_EQ (pm[i][j] >= 0, pm[j][i] >= 0) << i << ", " << j;
                // Walking rows and then columns, positions must run 0, 1, 2, … with no gaps, so
                // the final count equals nonZeroCount.
                if (pm[i][j] >= 0)
                    EXPECT_EQ (pm[i][j], expectedPosition++);
            }
        }
        EXPECT_EQ (expectedPosition, s->nonZeroCount);

        // Elimination: op (i, k) eliminates below step k; each update (i, j)
        // takes (k, j) of the pivot row, with j > k.
        for (int k = 0; k < unknownCount; ++k)
        {
            // eliminationRanges holds unknownCount + 1 offsets; the ops of step k are [ranges[k],
            // ranges[k+1]).
            for (int32_t n = s->eliminationRanges[k]; n < s->eliminationRanges[k + 1]; ++n)
            {
                const auto& op = s->eliminationOps[n];
                EXPECT_GT (op.row, k);
                EXPECT_EQ (op.multiplierPosition, pm[op.row][k]);
                // The updates of one op must be exactly the pivot row's entries right of the
                // diagonal, in column order, with none missing or extra.
                int32_t u = op.updateBegin;
                for (int j = k + 1; j < unknownCount; ++j)
                    if (pm[k][j] >= 0)
                    {
                        ASSERT_LT (u, op.updateEnd);
                        EXPECT_EQ (s->updateOps[u].source, pm[k][j]);
                        EXPECT_EQ (s->updateOps[u].destination, pm[op.row][j]);
                        // The destination must already exist in the filled pattern, or the solver
                        // would write to no position.
                        EXPECT_GE (pm[op.row][j], 0);
                        ++u;
                    }
                EXPECT_EQ (u, op.updateEnd);
            }
            for (int32_t n = s->substitutionRanges[k]; n < s->substitutionRanges[k + 1]; ++n)
            {
                // Back substitution for step k reads row k's entries right of the diagonal.
                EXPECT_GT (s->substitutionOps[n].column, k);
                EXPECT_EQ (s->substitutionOps[n].position, pm[k][s->substitutionOps[n].column]);
            }
        }
        EXPECT_EQ (s->eliminationRanges[0], 0);
        EXPECT_EQ (s->eliminationRanges[unknownCount], static_cast<int32_t> (s->eliminationOps.size()));
        EXPECT_EQ (s->substitutionRanges[unknownCount], static_cast<int32_t> (s->substitutionOps.size()));
        EXPECT_EQ (s->eliminationOps.size(), s->substitutionOps.size());

        // Nodes are unknown numbers, so they go through permutation before indexing the
        // step-ordered map. A negative node stamps nothing and counts as present.
        auto hasEntry = [&] (int32_t u, int32_t w) {
            return u < 0 || w < 0 || pm[s->permutation[u]][s->permutation[w]] >= 0;
        };
        // Every ordered pair is checked, including (a,a), so each node touched needs its diagonal
        // and every two terminals of a component need both off-diagonal entries.
        auto allPairs = [&] (std::initializer_list<int32_t> nodes) {
            for (auto a : nodes)
                for (auto b : nodes)
                    EXPECT_TRUE (hasEntry (a, b)) << a << ", " << b;
        };
        for (const auto& r : netlist.resistors)
            allPairs ({ r.nodeA, r.nodeB });
        for (const auto& c : netlist.capacitors)
            allPairs ({ c.nodeA, c.nodeB });
        for (const auto& t : netlist.triodes)
            allPairs ({ t.plate, t.grid, t.cathode });
        for (const auto& p : netlist.pentodes)
            allPairs ({ p.plate, p.grid, p.cathode, p.screen });
        // These seven unknowns must form a full block; they also appear among the last twelve
        // pivots pinned earlier.
        allPairs ({ 2, 63, 64, 84, 85, 86, 87 });
        // A single-node list checks only that node's diagonal.
        for (const auto j : channel1JackNodes)
            allPairs ({ j });
        for (const auto j : channel2JackNodes)
            allPairs ({ j });
    }
}

TEST (SparseStructure, ModelBuildUsesTheGeneratedSolverAndIsRepeatable)
{
    auto model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access (*model);
    // A new model has no structure yet, so the generated solver stays off until buildStructure
    // runs.
    EXPECT_FALSE (access.useGeneratedSolver());

    access.buildStructure();
    EXPECT_TRUE (access.useGeneratedSolver());
    EXPECT_EQ (access.nonZeroCount(), 464);
    // Capacities at least the reserved sizes show the lists were reserved ahead of filling.
    EXPECT_GE (access.eliminationOps().capacity(), reservedEliminationOps);
    EXPECT_GE (access.updateOps().capacity(), reservedUpdateOps);
    EXPECT_GE (access.substitutionOps().capacity(), reservedSubstitutionOps);

    // The same as the structure computed on its own storage.
    const auto reference = structureOf (storedNetlist());
    EXPECT_EQ (0, std::memcmp (access.positionMap(), reference->positionMap, sizeof (reference->positionMap)));

    // The model is copied and its raw data pointers are taken before the second build, so the
    // rebuild can be compared with the first build both in content and in storage.
    auto snapshot = std::make_unique<CircuitModel> (*model);
    CircuitModelTestAccess before (*snapshot);
    const auto* eliminationStorage = access.eliminationOps().data();
    const auto* updateStorage = access.updateOps().data();
    const auto* substitutionStorage = access.substitutionOps().data();

    access.buildStructure();

    // Refilled, not appended to, and in the storage of the first build.
    EXPECT_EQ (0, std::memcmp (access.positionMap(), before.positionMap(), sizeof (access.positionMap())));
    EXPECT_EQ (0, std::memcmp (access.permutation(), before.permutation(), sizeof (access.permutation())));
    EXPECT_EQ (0, std::memcmp (access.eliminationOrder(), before.eliminationOrder(), sizeof (access.eliminationOrder())));
    EXPECT_EQ (0, std::memcmp (access.diagonalPositions(), before.diagonalPositions(), sizeof (access.diagonalPositions())));
    EXPECT_EQ (0, std::memcmp (access.eliminationRanges(), before.eliminationRanges(), sizeof (access.eliminationRanges())));
    EXPECT_EQ (0, std::memcmp (access.substitutionRanges(), before.substitutionRanges(), sizeof (access.substitutionRanges())));
    // Sizes are asserted first so the memcmp calls below read only within both vectors.
    ASSERT_EQ (access.eliminationOps().size(), before.eliminationOps().size());
    ASSERT_EQ (access.updateOps().size(), before.updateOps().size());
    ASSERT_EQ (access.substitutionOps().size(), before.substitutionOps().size());
    EXPECT_EQ (0, std::memcmp (access.eliminationOps().data(), before.eliminationOps().data(),
                               access.eliminationOps().size() * sizeof (EliminationOp)));
    EXPECT_EQ (0, std::memcmp (access.updateOps().data(), before.updateOps().data(),
                               access.updateOps().size() * sizeof (UpdateOp)));
    EXPECT_EQ (0, std::memcmp (access.substitutionOps().data(), before.substitutionOps().data(),
                               access.substitutionOps().size() * sizeof (SubstitutionOp)));
    EXPECT_EQ (access.nonZeroCount(), before.nonZeroCount());
    EXPECT_TRUE (access.useGeneratedSolver());

    // Equal data() pointers hold only if the refill neither reallocated nor replaced the vectors.
    EXPECT_EQ (access.eliminationOps().data(), eliminationStorage);
    EXPECT_EQ (access.updateOps().data(), updateStorage);
    EXPECT_EQ (access.substitutionOps().data(), substitutionStorage);
}

// Any change to the node columns switches the unrolled solver off, including
// changes the pattern cannot see (a reversed resistor, two swapped valve
// terminals of the same valve keep the structure exactly).
TEST (SparseStructure, ChangedNetlistFailsTheGeneratedCheck)
{
    struct Case
    {
        const char* change;
        std::function<void (NetlistCopy&)> apply;
        // True for changes the pattern cannot see; for those the whole structure must come out as
        // the stored one.
        bool sameStructure;
    };
    const Case cases[] {
        { "resistor row 10 wired to node 21", [] (NetlistCopy& n) { n.resistors[10].nodeB = 21; }, false },
        { "capacitor row 21 to ground", [] (NetlistCopy& n) { n.capacitors[21].nodeB = groundNode; }, false },
        { "pentode 1 screen on node 1", [] (NetlistCopy& n) { n.pentodes[1].screen = 1; }, false },
        { "resistor row 4 reversed", [] (NetlistCopy& n) { std::swap (n.resistors[4].nodeA, n.resistors[4].nodeB); }, true },
        { "triode 9 plate and grid swapped", [] (NetlistCopy& n) { std::swap (n.triodes[9].plate, n.triodes[9].grid); }, true },
        { "capacitor row 37 reversed", [] (NetlistCopy& n) { std::swap (n.capacitors[37].nodeA, n.capacitors[37].nodeB); }, true },
        { "one resistor row fewer", [] (NetlistCopy& n) { n.resistors.pop_back(); }, false },
    };

    const NetlistCopy unchanged;
    // An unmodified copy must pass, so each failure below comes from its change and not from the
    // copying.
    EXPECT_TRUE (matchesGenerated (*structureOf (unchanged.view()), unchanged.view()));

    const auto stored = structureOf (storedNetlist());
    for (const auto& c : cases)
    {
        NetlistCopy netlist;
        c.apply (netlist);
        const auto s = structureOf (netlist.view());
        // Every case must fail, including those whose structure is unchanged.
        EXPECT_FALSE (matchesGenerated (*s, netlist.view())) << c.change;
        if (c.sameStructure)
        {
            // Reversing a two-terminal row or swapping terminals leaves a symmetric pattern
            // identical, so the count and map match the stored build while the check still rejects
            // it.
            EXPECT_EQ (s->nonZeroCount, 464) << c.change;
            EXPECT_EQ (0, std::memcmp (s->positionMap, stored->positionMap, sizeof (s->positionMap))) << c.change;
        }
    }
}

TEST (SparseStructure, GeneratedTablesAreThoseOfTheStoredNetlist)
{
    const auto s = structureOf (storedNetlist());
    // The generated constants must agree with a fresh build of the stored netlist.
    EXPECT_EQ (generatedNonZeroCount, s->nonZeroCount);
    EXPECT_TRUE (std::equal (s->eliminationOrder, s->eliminationOrder + unknownCount, generatedOrder));

    // generatedPattern[n].index is a flat row-major index into positionMap. Entry n must sit at
    // position n, and strictly rising indices mirror the row-by-row numbering.
    const int32_t* flat = &s->positionMap[0][0];
    for (int32_t n = 0; n < generatedNonZeroCount; ++n)
    {
        EXPECT_EQ (generatedPattern[n].position, n);
        EXPECT_EQ (flat[generatedPattern[n].index], n);
        if (n > 0)
            EXPECT_LT (generatedPattern[n - 1].index, generatedPattern[n].index);
    }

    int32_t columns[nodeColumnCount];
    // The assert stops the test if collectNodeColumns reports failure, before columns is compared.
    ASSERT_TRUE (collectNodeColumns (storedNetlist(), columns));
    EXPECT_TRUE (std::equal (columns, columns + nodeColumnCount, generatedNodeColumns));
    EXPECT_EQ (generatedNodeColumns[0], 17);                   // resistor row 0, nodeA
    EXPECT_EQ (generatedNodeColumns[nodeColumnCount - 1], 3);  // pentode row 1, screen
}

} // namespace
} // namespace tovek
