#pragma once

// Writes evaluateGeneratedCircuit: the circuit assembly of Equations.cpp
// unrolled over the stored netlist and its matrix structure; with reference
// set, as it was written before the speed work.

#include "SparseStructure.h"

#include <ostream>
#include <vector>

namespace tovek
{

// nonlinearPositions receives, per position, whether the assembly adds to it
// after copying the linear part (a valve, rectifier or core term reaches it).
void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure, bool reference,
                              std::vector<bool>& nonlinearPositions);

} // namespace tovek
