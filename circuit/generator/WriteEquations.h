#pragma once

// Writes evaluateGeneratedCircuit: the circuit assembly of Equations.cpp
// unrolled over the stored netlist and its matrix structure; with reference
// set, as it was written before the speed work.

#include "SparseStructure.h"

#include <ostream>

namespace tovek
{

void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure, bool reference);

} // namespace tovek
