#pragma once

// Writes prepareGeneratedFactors and solveGeneratedPrepared: the unrolled
// sparse solve split into the part that depends on the linear matrix alone,
// worked out once per rebuild of it, and the rest, done per Newton iteration.

#include "SparseStructure.h"

#include <ostream>
#include <vector>

namespace tovek
{

// nonlinearPositions: the positions the circuit assembly adds valve, rectifier
// and core terms to (from writeGeneratedEquations).
void writePreparedSolve (std::ostream& out, const SparseStructure& structure, const std::vector<bool>& nonlinearPositions);

} // namespace tovek
