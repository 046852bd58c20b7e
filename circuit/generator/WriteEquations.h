#pragma once

// Writes evaluateGeneratedCircuit and its two halves: the element equations of
// ElementEquations.h unrolled over the stored netlist and its matrix structure.

#include "SparseStructure.h"

#include <ostream>
#include <vector>

namespace tovek
{

// nonlinearPositions receives, per position, whether the assembly adds to it
// after copying the linear part (a valve, rectifier or core term reaches it).
void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure, std::vector<bool>& nonlinearPositions);

} // namespace tovek
