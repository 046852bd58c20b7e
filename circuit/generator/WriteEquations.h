#pragma once

// Writes evaluateGeneratedCircuit: the circuit assembly of Equations.cpp
// unrolled over the stored netlist and its matrix structure.

#include "SparseStructure.h"

#include <ostream>

namespace tovek
{

void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure);

} // namespace tovek
