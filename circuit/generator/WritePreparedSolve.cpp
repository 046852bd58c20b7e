// The unrolled LU solve makes the same operations in the same order at every
// Newton iteration, and many of them read only entries that no valve,
// rectifier or core term reaches: multipliers whose entry and pivot are linear,
// and updates whose multiplier, source and destination are linear and that no
// non-linear update has reached yet. Those give the same bits every time until
// the linear matrix is rebuilt, so prepareGeneratedFactors works them out then,
// in the original order, and solveGeneratedPrepared does only the rest, also in
// the original order, taking the prepared multipliers and entries where the
// original computed them. Every entry it reads holds the value the original
// would hold there: an entry is read only at the step of its row or column,
// after every update it ever receives.
//
// The prepared part stops after the last step that has a linear multiplier.
// From there on the solve is the original one, so a pivot refused there hands
// the dense fallback exactly the original block. A non-linear pivot refused
// before it (the prepared updates of later steps are then already in the
// block) re-assembles the circuit and runs the original solve, which meets the
// same pivot and hands over the same block.

#include "WritePreparedSolve.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovek
{
namespace
{

class PreparedSolveWriter
{
public:
    PreparedSolveWriter (std::ostream& o, const SparseStructure& s, const std::vector<bool>& nonlinear)
        : out (o), structure (s), initiallyNonlinear (nonlinear)
    {
        classify();
    }

    void write()
    {
        writePrepare();
        writeSolve();
    }

private:
    std::ostream& out;
    const SparseStructure& structure;
    const std::vector<bool>& initiallyNonlinear;

    std::vector<bool> linearPivot;       // per step
    std::vector<int> preparedMultiplier; // per elimination op: its index among the prepared ones, or -1
    std::vector<bool> preparedUpdate;    // per update op
    std::vector<int> preparedEntries;    // positions whose prepared value the solve starts from
    int preparedSteps = 0;               // the steps the split covers
    int multiplierCount = 0;

    static std::string at (int32_t position) { return "w[" + std::to_string (position) + "]"; }

    // Steps, positions and op numbers are never negative.
    static std::size_t index (int32_t i) { return static_cast<std::size_t> (i); }

    // Follows the elimination: an entry is linear until a non-linear term or
    // an update that is not prepared reaches it.
    void classify()
    {
        std::vector<bool> nonlinear (initiallyNonlinear);
        linearPivot.assign (unknownCount, false);
        preparedMultiplier.assign (structure.eliminationOps.size(), -1);
        preparedUpdate.assign (structure.updateOps.size(), false);

        for (int k = 0; k < unknownCount; ++k)
        {
            linearPivot[index (k)] = ! nonlinear[index (structure.diagonalPositions[k])];
            for (int n = structure.eliminationRanges[k]; n < structure.eliminationRanges[k + 1]; ++n)
            {
                const auto& op = structure.eliminationOps[static_cast<std::size_t> (n)];
                const bool linearMultiplier = linearPivot[index (k)] && ! nonlinear[index (op.multiplierPosition)];
                if (linearMultiplier)
                {
                    preparedMultiplier[index (n)] = multiplierCount++;
                    preparedSteps = k + 1;
                }
                for (int u = op.updateBegin; u < op.updateEnd; ++u)
                {
                    const auto& update = structure.updateOps[static_cast<std::size_t> (u)];
                    if (linearMultiplier && ! nonlinear[index (update.source)] && ! nonlinear[index (update.destination)])
                        preparedUpdate[index (u)] = true;
                    else
                        nonlinear[index (update.destination)] = true;
                }
            }
        }

        // Prepared updates lie only in the prepared steps (they need a linear
        // multiplier); their destinations, each once, in position order.
        std::vector<bool> destination (static_cast<std::size_t> (structure.nonZeroCount), false);
        for (std::size_t u = 0; u < preparedUpdate.size(); ++u)
            if (preparedUpdate[u])
                destination[static_cast<std::size_t> (structure.updateOps[u].destination)] = true;
        for (int n = 0; n < structure.nonZeroCount; ++n)
            if (destination[static_cast<std::size_t> (n)])
                preparedEntries.push_back (n);
    }

    void line (const std::string& text) { out << "    " << text << "\n"; }

    void writePivotTest (int k, const std::string& refusal)
    {
        line ("p = w[" + std::to_string (structure.diagonalPositions[k]) + "];");
        line ("if (! std::isfinite (p) || std::fabs (p) < sparsePivotThreshold) " + refusal);
    }

    void writePrepare()
    {
        out << "void CircuitModel::prepareGeneratedFactors()\n"
               "{\n";
        line ("static_assert (" + std::to_string (multiplierCount) + " <= preparedFactorCapacity && "
              + std::to_string (preparedEntries.size()) + " <= preparedFactorCapacity, \"the prepared factors do not fit\");");
        line ("double w[" + std::to_string (structure.nonZeroCount) + "];");
        line ("std::memcpy (w, linearValues, sizeof w);");
        line ("double* const m = preparedFactors.multipliers;");
        line ("double p, c;");
        line ("preparedFactors.usable = false;");

        for (int k = 0; k < preparedSteps; ++k)
        {
            if (! linearPivot[index (k)])
                continue;
            out << "\n    // step " << k << "\n";
            // A linear pivot that the solve would refuse leaves the original solve in charge.
            writePivotTest (k, "return;");
            for (int n = structure.eliminationRanges[k]; n < structure.eliminationRanges[k + 1]; ++n)
            {
                if (preparedMultiplier[index (n)] < 0)
                    continue;
                const auto& op = structure.eliminationOps[static_cast<std::size_t> (n)];
                line ("c = " + at (op.multiplierPosition) + " / p;");
                line ("m[" + std::to_string (preparedMultiplier[index (n)]) + "] = c;");
                bool any = false;
                for (int u = op.updateBegin; u < op.updateEnd; ++u)
                    any = any || preparedUpdate[index (u)];
                if (! any)
                    continue;
                line ("if (c != 0.0)");
                line ("{");
                for (int u = op.updateBegin; u < op.updateEnd; ++u)
                    if (preparedUpdate[index (u)])
                    {
                        const auto& update = structure.updateOps[static_cast<std::size_t> (u)];
                        line ("    " + at (update.destination) + " -= c * " + at (update.source) + ";");
                    }
                line ("}");
            }
        }

        out << "\n";
        for (std::size_t j = 0; j < preparedEntries.size(); ++j)
            line ("preparedFactors.entries[" + std::to_string (j) + "] = " + at (preparedEntries[j]) + ";");
        line ("preparedFactors.usable = true;");
        out << "}\n\n";
    }

    void writeSolve()
    {
        out << "bool CircuitModel::solveGeneratedPrepared()\n"
               "{\n";
        line ("double* const w = workValues;");
        line ("double* const r = residual;");
        line ("const double* const m = preparedFactors.multipliers;");
        line ("double p = 0.0, c;");
        out << "\n    // The entries as the prepared updates left them.\n";
        for (std::size_t j = 0; j < preparedEntries.size(); ++j)
            line (at (preparedEntries[j]) + " = preparedFactors.entries[" + std::to_string (j) + "];");

        for (int k = 0; k < unknownCount; ++k)
        {
            out << "\n    // step " << k << ": unknown " << structure.eliminationOrder[k] << "\n";
            bool needsPivot = false;
            for (int n = structure.eliminationRanges[k]; n < structure.eliminationRanges[k + 1]; ++n)
                needsPivot = needsPivot || preparedMultiplier[index (n)] < 0;

            if (k >= preparedSteps)
                writePivotTest (k, "return solveDenseFallback (" + std::to_string (k) + ");");
            else if (! linearPivot[index (k)])
                writePivotTest (k, "{ evaluateCircuit(); return solveGeneratedLU(); }");
            else if (needsPivot)
                line ("p = w[" + std::to_string (structure.diagonalPositions[k]) + "];");

            for (int n = structure.eliminationRanges[k]; n < structure.eliminationRanges[k + 1]; ++n)
            {
                const auto& op = structure.eliminationOps[static_cast<std::size_t> (n)];
                if (preparedMultiplier[index (n)] >= 0)
                    line ("c = m[" + std::to_string (preparedMultiplier[index (n)]) + "];");
                else
                    line ("c = " + at (op.multiplierPosition) + " / p;");
                line ("if (c != 0.0)");
                line ("{");
                for (int u = op.updateBegin; u < op.updateEnd; ++u)
                    if (! preparedUpdate[index (u)])
                    {
                        const auto& update = structure.updateOps[static_cast<std::size_t> (u)];
                        line ("    " + at (update.destination) + " -= c * " + at (update.source) + ";");
                    }
                line ("    r[" + std::to_string (op.row) + "] -= c * r[" + std::to_string (k) + "];");
                line ("}");
            }
        }
        out << "\n";
        line ("return substituteGeneratedBackwards (" + std::to_string (unknownCount - 1) + ");");
        out << "}\n\n";
    }
};

} // namespace

void writePreparedSolve (std::ostream& out, const SparseStructure& structure, const std::vector<bool>& nonlinearPositions)
{
    PreparedSolveWriter (out, structure, nonlinearPositions).write();
}

} // namespace tovek
