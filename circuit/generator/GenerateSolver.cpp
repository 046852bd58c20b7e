// Build-time generator of the unrolled sparse solver and circuit assembly.
//
// Runs the structure code over the stored netlist tables and writes two C++
// source files. The first holds solveGeneratedLU, the general sparse solve of
// SparseSolver.cpp with every position, row and step written as a constant
// (the same floating-point operations in the same order, so the results are
// bit-identical); its back substitution substituteGeneratedBackwards, which
// the dense fallback also enters; the prepared solve of WritePreparedSolve.cpp,
// prepareGeneratedFactors and solveGeneratedPrepared, which split the same
// solve into its linear part and the rest; and the tables with which
// buildStructure checks that the structure it built at run time is the one
// this code was generated for.
//
// The second, written by WriteEquations.cpp, holds the circuit assembly
// unrolled over the same structure.
//
// Usage: tovek_solver_generator <solver.cpp> <equations.cpp>

#include "Netlist.h"
#include "SparseStructure.h"
#include "WriteEquations.h"
#include "WritePreparedSolve.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace tovek;

void writeHeader (std::ostream& out)
{
    out << "// Generated at build time by circuit/generator/GenerateSolver.cpp from the\n"
           "// netlist tables of circuit/Netlist.cpp. Do not edit: change the tables or\n"
           "// the generator, and the build writes this file again.\n"
           "//\n"
           "// solveGeneratedLU is the sparse LU solve of SparseSolver.cpp unrolled over\n"
           "// the operation lists of the stored netlist's structure. Each step tests its\n"
           "// pivot, then applies its eliminations (multiplier, exact-zero skip, updates,\n"
           "// right-hand side); the back substitution runs from the last row to the first.\n"
           "// The back substitution is its own function, substituteGeneratedBackwards,\n"
           "// which the dense fallback enters at the row before its block, and\n"
           "// prepareGeneratedFactors / solveGeneratedPrepared split the solve into its\n"
           "// linear part and the rest (WritePreparedSolve.cpp).\n"
           "\n"
           "#include \"CircuitModel.h\"\n"
           "#include \"SparseStructure.h\"\n"
           "\n"
           "#include <cmath>\n"
           "#include <cstring>\n"
           "\n"
           "namespace tovek\n"
           "{\n\n";
}

template <typename Value, typename Print>
void writeList (std::ostream& out, const Value* values, int count, int perLine, Print print)
{
    for (int n = 0; n < count; ++n)
    {
        out << (n % perLine == 0 ? "    " : " ");
        print (values[n]);
        out << ",";
        if (n % perLine == perLine - 1 || n == count - 1)
            out << "\n";
    }
}

void writeTables (std::ostream& out, SparseStructure& structure)
{
    out << "const int32_t generatedNonZeroCount = " << structure.nonZeroCount << ";\n\n";

    out << "const int32_t generatedOrder[unknownCount] = {\n";
    writeList (out, structure.eliminationOrder, unknownCount, 16, [&] (int32_t u) { out << u; });
    out << "};\n\n";

    PatternEntry pattern[unknownCount * unknownCount];
    int count = 0;
    for (int i = 0; i < unknownCount; ++i)
        for (int j = 0; j < unknownCount; ++j)
            if (structure.positionMap[i][j] >= 0)
                pattern[count++] = { i * unknownCount + j, structure.positionMap[i][j] };

    out << "// (row step * 88 + column step, position) of every entry of the filled pattern.\n";
    out << "const PatternEntry generatedPattern[" << count << "] = {\n";
    writeList (out, pattern, count, 6, [&] (const PatternEntry& e) { out << "{ " << e.index << ", " << e.position << " }"; });
    out << "};\n\n";

    int32_t columns[nodeColumnCount];
    collectNodeColumns (storedNetlist(), columns);
    out << "// Node columns of the resistor, capacitor, triode and pentode tables, in row order.\n";
    out << "const int32_t generatedNodeColumns[nodeColumnCount] = {\n";
    writeList (out, columns, nodeColumnCount, 16, [&] (int32_t n) { out << n; });
    out << "};\n\n";
}

// One row of the back substitution: its sum, its division by the pivot, and
// the stop at a result that is not finite.
void writeSubstitutionRow (std::ostream& out, SparseStructure& structure, int k, const char* indent)
{
    out << indent << "e = r[" << k << "];\n";
    for (int n = structure.substitutionRanges[k]; n < structure.substitutionRanges[k + 1]; ++n)
    {
        const auto& op = structure.substitutionOps[static_cast<std::size_t> (n)];
        out << indent << "e -= w[" << op.position << "] * s[" << op.column << "];\n";
    }
    out << indent << "e /= w[" << structure.diagonalPositions[k] << "];\n";
    out << indent << "s[" << k << "] = e;\n";
    out << indent << "if (! std::isfinite (e)) return false;\n";
}

// The back substitution from any row down to row 0: the dense fallback
// finishes the rows before its block with it, the full solve with all rows.
void writeSubstitution (std::ostream& out, SparseStructure& structure)
{
    out << "bool CircuitModel::substituteGeneratedBackwards (int32_t lastRow)\n"
           "{\n"
           "    const double* const w = workValues;\n"
           "    const double* const r = residual;\n"
           "    double* const s = solution;\n"
           "    double e;\n"
           "    switch (lastRow)\n"
           "    {\n";
    for (int k = unknownCount - 1; k >= 0; --k)
    {
        out << "    case " << k << ":\n";
        writeSubstitutionRow (out, structure, k, "        ");
        if (k > 0)
            out << "        [[fallthrough]];\n";
    }
    out << "    default:\n"
           "        break;\n"
           "    }\n"
           "    return true;\n"
           "}\n\n";
}

void writeSolver (std::ostream& out, SparseStructure& structure)
{
    writeSubstitution (out, structure);

    out << "bool CircuitModel::solveGeneratedLU()\n"
           "{\n"
           "    double* const w = workValues;\n"
           "    double* const r = residual;\n"
           "    double p, c;\n";

    for (int k = 0; k < unknownCount; ++k)
    {
        out << "\n    // step " << k << ": unknown " << structure.eliminationOrder[k] << "\n";
        out << "    p = w[" << structure.diagonalPositions[k] << "];\n";
        out << "    if (! std::isfinite (p) || std::fabs (p) < sparsePivotThreshold) return solveDenseFallback (" << k << ");\n";

        for (int n = structure.eliminationRanges[k]; n < structure.eliminationRanges[k + 1]; ++n)
        {
            const auto& op = structure.eliminationOps[static_cast<std::size_t> (n)];
            out << "    c = w[" << op.multiplierPosition << "] / p;\n";
            out << "    if (c != 0.0)\n    {\n";
            for (int u = op.updateBegin; u < op.updateEnd; ++u)
            {
                const auto& update = structure.updateOps[static_cast<std::size_t> (u)];
                out << "        w[" << update.destination << "] -= c * w[" << update.source << "];\n";
            }
            out << "        r[" << op.row << "] -= c * r[" << k << "];\n";
            out << "    }\n";
        }
    }

    out << "\n    // back substitution\n";
    out << "    return substituteGeneratedBackwards (" << unknownCount - 1 << ");\n}\n\n} // namespace tovek\n";
}


// Write whole or not at all, so that a failed run leaves no half file that
// the build would take as up to date.
bool writeWholeFile (const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen (partial.c_str(), "wb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", partial.c_str());
        return false;
    }
    const bool written = std::fwrite (text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose (file) == 0;
    if (! written || ! closed || std::rename (partial.c_str(), path.c_str()) != 0)
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        std::remove (partial.c_str());
        return false;
    }
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <solver.cpp> <equations.cpp>\n", argv[0]);
        return 2;
    }
    const char* const solverPath = argv[1];
    const char* const equationsPath = argv[2];

    auto structure = std::make_unique<SparseStructure>();
    buildSparseStructure (storedNetlist(), structure->targets());

    std::ostringstream equations;
    std::vector<bool> nonlinearPositions;
    writeGeneratedEquations (equations, *structure, nonlinearPositions);

    std::ostringstream solver;
    writeHeader (solver);
    writeTables (solver, *structure);
    writePreparedSolve (solver, *structure, nonlinearPositions);
    writeSolver (solver, *structure);

    return writeWholeFile (solverPath, solver.str()) && writeWholeFile (equationsPath, equations.str()) ? 0 : 1;
}
