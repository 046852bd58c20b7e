#include "CircuitModel.h"
#include "SparseStructure.h"

#include <cmath>

// One Newton step: J s = r in step coordinates. The sparse path replays the
// operation lists without pivoting (the minimum-degree order keeps the circuit's
// diagonally strong nodal rows on the diagonal); a pivot that is too small to
// trust hands the rest of the matrix to a dense elimination with partial
// pivoting. This general path stores no multipliers: it serves one right-hand
// side and eliminates afresh at every iteration. (The generated prepared solve
// keeps the multipliers that depend on the linear matrix alone, from one
// rebuild of it to the next: prepareGeneratedFactors.)

namespace tovek
{

namespace
{

// Below this magnitude the dense elimination treats the remaining block as singular.
constexpr double densePivotThreshold = 1e-25;

bool isUsablePivot (double p)
{
    return std::isfinite (p) && ! (std::fabs (p) < sparsePivotThreshold);
}

// Back substitution of the sparse factors from row lastRow down to row 0. Stops
// at the first result that is not finite (its entry is written).
bool substituteBackwards (int32_t lastRow, const double* residual, const double* values,
                          const int32_t* diagonalPositions, const SubstitutionOp* ops,
                          const int32_t* opRanges, double* solution)
{
    for (int32_t k = lastRow; k >= 0; --k)
    {
        double e = residual[k];
        const SubstitutionOp* const opsEnd = ops + opRanges[k + 1];
        for (const SubstitutionOp* op = ops + opRanges[k]; op != opsEnd; ++op)
            e -= values[op->position] * solution[op->column];
        e /= values[diagonalPositions[k]];
        solution[k] = e;
        if (! std::isfinite (e))
            return false;
    }
    return true;
}

} // namespace

bool CircuitModel::solveLinear()
{
    if (useGeneratedSolver)
        return solveGeneratedLU();

    for (int32_t k = 0; k < unknownCount; ++k)
    {
        const double pivot = workValues[diagonalPositions[k]];
        if (! isUsablePivot (pivot))
            return solveDenseFallback (k);

        const EliminationOp* op = eliminationOps.data() + eliminationRanges[k];
        const EliminationOp* const opsEnd = eliminationOps.data() + eliminationRanges[k + 1];
        for (; op != opsEnd; ++op)
        {
            const double multiplier = workValues[op->multiplierPosition] / pivot;
            if (multiplier == 0.0)
                continue; // an exact zero changes nothing; NaN and infinity are applied

            const UpdateOp* update = updateOps.data() + op->updateBegin;
            const UpdateOp* const updatesEnd = updateOps.data() + op->updateEnd;
            for (; update != updatesEnd; ++update)
                workValues[update->destination] -= multiplier * workValues[update->source];

            residual[op->row] -= multiplier * residual[k];
        }
    }

    return substituteBackwards (unknownCount - 1, residual, workValues, diagonalPositions, substitutionOps.data(),
                                substitutionRanges, solution);
}

bool CircuitModel::solveDenseFallback (int32_t step)
{
    // Fixed scratch on the stack (62 KB): the audio thread must not allocate.
    double dense[unknownCount][unknownCount];
    double rhs[unknownCount];

    const int32_t size = unknownCount - step;

    for (int32_t r = 0; r < size; ++r)
    {
        rhs[r] = residual[step + r];
        for (int32_t c = 0; c < size; ++c)
        {
            const int32_t position = positionMap[step + r][step + c];
            dense[r][c] = position >= 0 ? workValues[position] : 0.0;
        }
    }

    for (int32_t k = 0; k < size; ++k)
    {
        // Strictly larger only: the upper row wins a tie, a NaN is never chosen
        // and a NaN or infinite diagonal is never replaced (and then refused).
        int32_t pivotRow = k;
        double largest = std::fabs (dense[k][k]);
        for (int32_t q = k + 1; q < size; ++q)
        {
            const double magnitude = std::fabs (dense[q][k]);
            if (magnitude > largest)
            {
                pivotRow = q;
                largest = magnitude;
            }
        }

        const double pivot = dense[pivotRow][k];
        if (! std::isfinite (pivot) || std::fabs (pivot) < densePivotThreshold)
            return false;

        if (pivotRow != k)
        {
            for (int32_t c = k; c < size; ++c)
            {
                const double t = dense[k][c];
                dense[k][c] = dense[pivotRow][c];
                dense[pivotRow][c] = t;
            }
            const double t = rhs[k];
            rhs[k] = rhs[pivotRow];
            rhs[pivotRow] = t;
        }

        for (int32_t i = k + 1; i < size; ++i)
        {
            const double factor = dense[i][k] / dense[k][k];
            if (factor == 0.0)
                continue;
            for (int32_t c = k + 1; c < size; ++c)
                dense[i][c] -= factor * dense[k][c];
            rhs[i] -= factor * rhs[k];
        }
    }

    for (int32_t n = size - 1; n >= 0; --n)
    {
        double e = rhs[n];
        for (int32_t c = n + 1; c < size; ++c)
            e -= dense[n][c] * solution[step + c];
        e /= dense[n][n];
        solution[step + n] = e;
        if (! std::isfinite (e))
            return false;
    }

    // The rows eliminated before the refused pivot finish as in the sparse path.
    if (useGeneratedSolver)
        return substituteGeneratedBackwards (step - 1);
    return substituteBackwards (step - 1, residual, workValues, diagonalPositions, substitutionOps.data(),
                                substitutionRanges, solution);
}

} // namespace tovek
