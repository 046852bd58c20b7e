/*
 * Builds the Jacobian's sparse shape from a netlist in a fixed sequence. markNetlistPattern sets
 * the element and transformer pattern, and orderByMinimumDegree chooses pivots while adding
 * fill-in to that same pattern. assignPositions then numbers the filled entries in step
 * coordinates, and the two list builders turn the position map into flat elimination, update and
 * substitution records. Each stage reads what the one before wrote into the targets.
 * collectNodeColumns separately flattens element terminals, in table order, into one array.
 */
#include "SparseStructure.h"

#include <initializer_list>

namespace tovek
{

namespace
{

// Only node codes 0..83 are unknowns; ground and the input sources are known
// voltages and own no row or column.
bool isUnknownNode (int32_t code)
{
    return code >= 0 && code < nodeCount;
}

void markPair (StructurePattern& pattern, int32_t a, int32_t b)
{
    if (isUnknownNode (a) && isUnknownNode (b))
    {
        pattern[a][b] = true;
        pattern[b][a] = true;
    }
}

void markTerminals (StructurePattern& pattern, std::initializer_list<int32_t> terminals)
{
    // Every ordered pair, each terminal with itself included, so a triode sets up to a 3 by 3
    // block; any pair touching a known node is skipped.
    for (const auto s : terminals)
        for (const auto t : terminals)
            markPair (pattern, s, t);
}

// Greedy minimum degree over the remaining graph; each elimination joins the
// remaining neighbours of the pivot into a clique (its fill-in).
void orderByMinimumDegree (StructurePattern& pattern, const SparseStructureTargets& out)
{
    // Degrees below count only neighbours that have not yet been given a step.
    bool eliminated[unknownCount] = {};

    for (int k = 0; k < unknownCount; ++k)
    {
        // A chosen of -1 means nothing picked yet, so the first remaining unknown is taken
        // whatever its degree.
        int chosen = -1;
        int chosenDegree = 0;

        for (int u = 0; u < unknownCount; ++u)
        {
            if (eliminated[u])
                continue;

            int degree = 0;
            for (int v = 0; v < unknownCount; ++v)
                if (v != u && ! eliminated[v] && pattern[u][v])
                    ++degree;

            // Strictly smaller only: the lowest-numbered unknown wins a tie.
            if (chosen < 0 || degree < chosenDegree)
            {
                chosen = u;
                chosenDegree = degree;
            }
        }

        eliminated[chosen] = true;
        out.eliminationOrder[k] = chosen;
        out.permutation[chosen] = k;

        // Joins every remaining neighbour m to every remaining neighbour j of the pivot. With
        // neighbours 3 and 7 this sets (3,7) and (7,3). The pattern stays symmetric because it was
        // symmetric going in.
        for (int m = 0; m < unknownCount; ++m)
        {
            if (eliminated[m] || ! pattern[m][chosen])
                continue;
            for (int j = 0; j < unknownCount; ++j)
                if (! eliminated[j] && pattern[chosen][j])
                    pattern[m][j] = true;
        }
    }
}

// Positions run row by row, left to right, in step coordinates.
void assignPositions (const StructurePattern& pattern, const SparseStructureTargets& out)
{
    // Positions follow step order, not node order: if step row 0 holds step columns 0 and 5, they
    // become positions 0 and 1.
    out.nonZeroCount = 0;

    for (int i = 0; i < unknownCount; ++i)
    {
        for (int j = 0; j < unknownCount; ++j)
        {
            out.positionMap[i][j] = -1;
            // The pattern is indexed by node, so each step index is mapped back through
            // eliminationOrder.
            if (pattern[out.eliminationOrder[i]][out.eliminationOrder[j]])
                out.positionMap[i][j] = out.nonZeroCount++;
        }
    }

    for (int k = 0; k < unknownCount; ++k)
        out.diagonalPositions[k] = out.positionMap[k][k];
}

template <typename Op>
void emptyKeepingStorage (std::vector<Op>& ops, std::size_t reservation)
{
    // clear keeps the capacity and reserve only grows it, so a rebuild of the same netlist refills
    // without allocating.
    ops.clear();
    if (ops.capacity() < reservation)
        ops.reserve (reservation);
}

void listElimination (const SparseStructureTargets& out)
{
    emptyKeepingStorage (out.eliminationOps, reservedEliminationOps);
    emptyKeepingStorage (out.updateOps, reservedUpdateOps);

    const auto& positions = out.positionMap;

    for (int k = 0; k < unknownCount; ++k)
    {
        out.eliminationRanges[k] = static_cast<int32_t> (out.eliminationOps.size());

        // Every (i, k) below the pivot gets one op, with an update for each (k, j) right of it.
        // The fill-in clique guarantees that positions[i][j] exists, so no destination is -1.
        for (int i = k + 1; i < unknownCount; ++i)
        {
            if (positions[i][k] < 0)
                continue;

            const auto updateBegin = static_cast<int32_t> (out.updateOps.size());
            for (int j = k + 1; j < unknownCount; ++j)
                if (positions[k][j] >= 0)
                    out.updateOps.push_back ({ positions[i][j], positions[k][j] });

            out.eliminationOps.push_back ({ i, positions[i][k], updateBegin, static_cast<int32_t> (out.updateOps.size()) });
        }
    }

    // Closing sentinel: the ops of step k are always [ranges[k], ranges[k + 1]).
    out.eliminationRanges[unknownCount] = static_cast<int32_t> (out.eliminationOps.size());
}

void listSubstitution (const SparseStructureTargets& out)
{
    emptyKeepingStorage (out.substitutionOps, reservedSubstitutionOps);

    for (int k = 0; k < unknownCount; ++k)
    {
        out.substitutionRanges[k] = static_cast<int32_t> (out.substitutionOps.size());
        // Only entries right of the diagonal in row k, the upper factor that back substitution
        // reads from row k down.
        for (int j = k + 1; j < unknownCount; ++j)
            if (out.positionMap[k][j] >= 0)
                out.substitutionOps.push_back ({ j, out.positionMap[k][j] });
    }

    out.substitutionRanges[unknownCount] = static_cast<int32_t> (out.substitutionOps.size());
}

} // namespace

int32_t markNetlistPattern (const NetlistView& netlist, StructurePattern& pattern)
{
    // The caller's array may hold an earlier pattern, so every entry is cleared first.
    for (auto& row : pattern)
        for (auto& entry : row)
            entry = false;

    // The diagonal is always set, so every unknown has a pivot position even if no element touches
    // it.
    for (int u = 0; u < unknownCount; ++u)
        pattern[u][u] = true;

    for (const auto& r : netlist.resistors)
        markPair (pattern, r.nodeA, r.nodeB);
    for (const auto& c : netlist.capacitors)
        markPair (pattern, c.nodeA, c.nodeB);
    for (const auto& t : netlist.triodes)
        markTerminals (pattern, { t.plate, t.grid, t.cathode });
    for (const auto& p : netlist.pentodes)
        markTerminals (pattern, { p.plate, p.grid, p.cathode, p.screen });

    // The output transformer couples the centre tap, both plates and the four
    // branch unknowns; its rows are written directly by the equations.
    constexpr int32_t transformerBlock[] { supplyNode, primaryEndA, primaryEndB, primaryCurrentA, primaryCurrentB, coreVoltage, speakerCurrent };
    // All 49 ordered pairs of the seven unknowns, diagonal included.
    for (const auto s : transformerBlock)
        for (const auto t : transformerBlock)
        {
            pattern[s][t] = true;
            pattern[t][s] = true;
        }

    // Counted before any fill-in, so this is the netlist's own pattern size, not the final
    // nonZeroCount.
    int32_t count = 0;
    for (const auto& row : pattern)
        for (const auto entry : row)
            count += entry ? 1 : 0;
    return count;
}

void buildSparseStructure (const NetlistView& netlist, const SparseStructureTargets& targets)
{
    StructurePattern pattern;
    // The pattern is filled in place by the ordering and then read by assignPositions, so these
    // calls must stay in this order.
    markNetlistPattern (netlist, pattern);
    orderByMinimumDegree (pattern, targets);
    assignPositions (pattern, targets);
    listElimination (targets);
    listSubstitution (targets);
}

bool collectNodeColumns (const NetlistView& netlist, int32_t (&columns)[nodeColumnCount])
{
    // The output array's size is fixed by these counts, so a netlist with more rows is refused
    // instead of writing past the end.
    if (netlist.resistors.count != static_cast<std::size_t> (resistorCount)
        || netlist.capacitors.count != static_cast<std::size_t> (capacitorCount)
        || netlist.triodes.count != static_cast<std::size_t> (triodeCount)
        || netlist.pentodes.count != static_cast<std::size_t> (pentodeCount))
        return false;

    int n = 0;
    for (const auto& r : netlist.resistors)
    {
        columns[n++] = r.nodeA;
        columns[n++] = r.nodeB;
    }
    for (const auto& c : netlist.capacitors)
    {
        columns[n++] = c.nodeA;
        columns[n++] = c.nodeB;
    }
    for (const auto& t : netlist.triodes)
    {
        columns[n++] = t.plate;
        columns[n++] = t.grid;
        columns[n++] = t.cathode;
    }
    for (const auto& p : netlist.pentodes)
    {
        columns[n++] = p.plate;
        columns[n++] = p.grid;
        columns[n++] = p.cathode;
        columns[n++] = p.screen;
    }
    return true;
}

} // namespace tovek
