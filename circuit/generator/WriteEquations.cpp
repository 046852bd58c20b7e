// Writes evaluateGeneratedCircuit, the circuit assembly of Equations.cpp
// replayed statement by statement over the stored netlist: every residual row
// and Jacobian position a constant, node voltages read straight from the
// unknowns (a node code without an unknown becomes its fixed voltage), each
// capacitor's 2 C a literal, and the valve stamps written out in place.
//
// Each residual entry and each Jacobian position receives its additions in
// the order the general form makes them, with the same operands, so the two
// forms agree bit for bit. The general form in Equations.cpp is the
// reference: a change there needs the same change here.
//
// The Jacobian lines go to a second function (see the generated file's
// header), with what they need from the residual half kept in
// evaluationScratch and pentodeStamps.

#include "WriteEquations.h"

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

class EquationsWriter
{
public:
    EquationsWriter (std::ostream& o, const SparseStructure& s, std::vector<bool>& reached)
        : out (o), structure (s), nonlinearPositions (reached)
    {
        nonlinearPositions.assign (static_cast<std::size_t> (structure.nonZeroCount), false);
    }

    void write()
    {
        writeHeader();
        writeStart();
        writeResistors();
        writeSwitchesAndJacks();
        writeCapacitors();
        writeTriodes();
        writePentodes();
        writeRectifier();
        writeTransformer();
        out << pentodeCopies << "}\n\n";
        out << jacobian.str() << "}\n\n";
        out << "void CircuitModel::evaluateGeneratedCircuit()\n"
               "{\n"
               "    evaluateGeneratedResidual();\n"
               "    assembleGeneratedJacobian();\n"
               "}\n\n";
        out << "} // namespace tovek\n";
    }

private:
    std::ostream& out;
    const SparseStructure& structure;
    std::vector<bool>& nonlinearPositions; // every Jacobian position written after the copy of the linear part
    bool rowStarted[unknownCount] = {};
    std::ostringstream jacobian; // the Jacobian function, written alongside the residual one
    std::string pentodeCopies;   // the end of the residual function

    // A line of the Jacobian function.
    void jacobianLine (const std::string& text) { jacobian << "    " << text << "\n"; }

    // The assembly calls the inline laws of TriodeLaw.h, PentodeLaw.h and
    // RectifierLaw.h.
    static std::string lawCall (const std::string& law) { return law; }

    [[noreturn]] static void fail (const char* what, int32_t u, int32_t w)
    {
        std::fprintf (stderr, "equation generator: %s (%d, %d)\n", what, u, w);
        std::exit (1);
    }

    // The shortest decimal that reads back as exactly this double.
    static std::string number (double value)
    {
        std::string s;
        for (int digits = 1; digits <= 17; ++digits)
        {
            std::ostringstream text;
            text << std::setprecision (digits) << value;
            s = text.str();
            if (std::strtod (s.c_str(), nullptr) == value)
                break;
        }
        if (s.find_first_of (".e") == std::string::npos)
            s += ".0";
        return s;
    }

    // The voltage of a node code, as the general form's V() reads it.
    static std::string V (int32_t code)
    {
        if (code >= 0)
            return "x[" + std::to_string (code) + "]";
        if (code == inputSource1)
            return "input1";
        if (code == inputSource2)
            return "input2";
        return "0.0";
    }

    std::string F (int32_t u) const
    {
        if (u < 0 || u >= unknownCount)
            fail ("residual row without an unknown", u, u);
        return "r[" + std::to_string (structure.permutation[u]) + "]";
    }

    std::string J (int32_t u, int32_t w)
    {
        if (u < 0 || w < 0 || u >= unknownCount || w >= unknownCount)
            fail ("Jacobian entry without an unknown", u, w);
        const int32_t position = structure.positionMap[structure.permutation[u]][structure.permutation[w]];
        if (position < 0)
            fail ("Jacobian entry without a position", u, w);
        nonlinearPositions[static_cast<std::size_t> (position)] = true;
        return "w[" + std::to_string (position) + "]";
    }

    void line (const std::string& text) { out << "    " << text << "\n"; }

    // F(u) += term or F(u) -= term. The general form clears the residual and
    // then adds; here a row's first term is applied to the literal 0.0 instead
    // (0.0 + term, not term: they differ for -0), which spares the clearing.
    void addToRow (int32_t u, const char* operation, const std::string& term, const std::string& indent = "")
    {
        const std::string row = F (u);
        bool& started = rowStarted[structure.permutation[u]];
        if (started)
            line (indent + row + " " + operation + "= " + term + ";");
        else
            line (indent + row + " = 0.0 " + operation + " " + term + ";");
        started = true;
    }

    // The general form's pairCurrent: each end only where it has an unknown.
    void pairCurrent (int32_t a, int32_t b, const std::string& current)
    {
        if (a >= 0)
            addToRow (a, "+", current);
        if (b >= 0)
            addToRow (b, "-", current);
    }

    static std::string nodeName (int32_t code)
    {
        if (code >= 0)
            return std::to_string (code);
        if (code == inputSource1)
            return "input 1";
        if (code == inputSource2)
            return "input 2";
        return "ground";
    }

    void writeHeader()
    {
        out << "// Generated at build time by circuit/generator/WriteEquations.cpp from the\n"
               "// netlist tables of circuit/Netlist.cpp and the matrix structure worked out\n"
               "// from them. Do not edit: change the tables or the generator, and the build\n"
               "// writes this file again. The general form in Equations.cpp is not read:\n"
               "// a change there needs the same change in the generator.\n"
               "//\n"
               "// evaluateGeneratedCircuit is evaluateCircuit of Equations.cpp written out\n"
               "// for the stored netlist, with every residual row (r) and Jacobian position\n"
               "// (w) a constant. It makes the same floating-point operations in the same\n"
               "// order on every entry, so its results are those of the general form, bit\n"
               "// for bit; evaluateCircuit hands over to it only while useGeneratedSolver\n"
               "// confirms that the structure is the one it was generated for. Where the\n"
               "// general form clears the residual and adds to it, each row here starts\n"
               "// as 0.0 plus (or minus) its first term: the same operation on the same\n"
               "// operands.\n"
               "//\n"
               "// The assembly is written as two halves, evaluateGeneratedResidual and\n"
               "// assembleGeneratedJacobian, which evaluateGeneratedCircuit runs in turn:\n"
               "// the residual and the Jacobian are separate arrays, so each entry still\n"
               "// receives the same operations in the same order. The Newton iteration runs\n"
               "// the Jacobian half only before a solve.\n"
               "\n"
               "#include \"CircuitModel.h\"\n"
               "#include \"PentodeLaw.h\"\n"
               "#include \"RectifierLaw.h\"\n"
               "#include \"TriodeLaw.h\"\n"
               "#include \"EquationConstants.h\"\n"
               "\n"
               "#include <cmath>\n"
               "#include <cstddef>\n"
               "#include <cstring>\n"
               "\n"
               "namespace tovek\n"
               "{\n\n";
    }

    void writeStart()
    {
        out << "void CircuitModel::evaluateGeneratedResidual()\n"
               "{\n";
        line ("const double* const x = unknowns;");
        line ("const double* const g = conductances;");
        line ("double* const r = residual;");
        line ("double current;");
        line ("double companion;");
        jacobian << "void CircuitModel::assembleGeneratedJacobian()\n"
                    "{\n"
                    "    double* const w = workValues;\n";
        out << "\n";
        jacobianLine ("std::memcpy (w, linearValues, sizeof (double) * static_cast<std::size_t> (nonZeroCount));");
    }

    void writeResistors()
    {
        out << "\n    // Resistor currents.\n";
        for (int k = 0; k < resistorCount; ++k)
        {
            const auto& row = resistorTable[static_cast<std::size_t> (k)];
            line ("// " + std::to_string (k) + ": " + nodeName (row.nodeA) + " to " + nodeName (row.nodeB));
            line ("current = (" + V (row.nodeA) + " - " + V (row.nodeB) + ") * g[" + std::to_string (k) + "];");
            pairCurrent (row.nodeA, row.nodeB, "current");
        }
    }

    void writeSwitchesAndJacks()
    {
        out << "\n    // Switches, each a conductance to ground.\n";
        line ("const double s6 = smoothedControls[control::brilliance];");
        line ("const double s7 = smoothedControls[control::standby];");
        line ("const double s10 = smoothedControls[control::tunerOn];");
        addToRow (standbyNode, "+", V (standbyNode) + " * switchConductance * s7");
        addToRow (tunerOnNode, "+", "(1.0 - s10) * (" + V (tunerOnNode) + " * switchConductance)");
        addToRow (brillianceNode, "+", V (brillianceNode) + " * switchConductance * s6");

        out << "\n    // Jack ties: the chosen jack node of each channel to its input source.\n";
        auto rows = [this] (const std::array<int32_t, 3>& nodes) {
            std::string list;
            for (const int32_t node : nodes)
            {
                if (node < 0)
                    fail ("jack node without an unknown", node, node);
                if (! rowStarted[structure.permutation[node]]) // chosen at run time, so it must have a term already
                    fail ("jack node without a resistor", node, node);
                list += (list.empty() ? "" : ", ") + std::to_string (structure.permutation[node]);
            }
            return list;
        };
        line ("static constexpr int32_t channel1JackRows[3] { " + rows (channel1JackNodes) + " };");
        line ("static constexpr int32_t channel2JackRows[3] { " + rows (channel2JackNodes) + " };");
        line ("const std::size_t jack1 = jackChoiceIndex (targetControls[control::jack1]);");
        line ("const std::size_t jack2 = jackChoiceIndex (targetControls[control::jack2]);");
        line ("r[channel1JackRows[jack1]] += (x[channel1JackNodes[jack1]] - input1) * switchConductance;");
        line ("r[channel2JackRows[jack2]] += (x[channel2JackNodes[jack2]] - input2) * switchConductance;");
    }

    void writeCapacitors()
    {
        out << "\n    // Capacitor currents, trapezoidal companion 2 C / T.\n";
        for (int k = 0; k < capacitorCount; ++k)
        {
            const auto& row = capacitorTable[static_cast<std::size_t> (k)];
            const std::string index = std::to_string (k);
            line ("// " + index + ": " + nodeName (row.nodeA) + " to " + nodeName (row.nodeB) + ", " + number (row.farads) + " F");
            line ("companion = stepConstants.capacitorCompanions[" + index + "];");
            line ("current = companion * (" + V (row.nodeA) + " - " + V (row.nodeB) + " - capacitorVoltages[" + index
                  + "]) - capacitorCurrents[" + index + "];");
            pairCurrent (row.nodeA, row.nodeB, "current");
        }
    }

    // stampDevice written out: for each terminal i, its current into the
    // terminal and out of the reference, then for each terminal j the four
    // entries of the derivative, each only where its codes have unknowns.
    // kept: the index of the triode whose derivatives the Jacobian function
    // finds in the scratch (empty: in the stamp itself).
    void writeStamp (const int32_t (&terminals)[3], int32_t reference, int count, const std::string& kept = "")
    {
        for (int i = 0; i < count; ++i)
        {
            const int32_t a = terminals[i];
            const std::string current = "stamp.currents[" + std::to_string (i) + "]";
            if (a >= 0)
                addToRow (a, "+", current, "    ");
            if (reference >= 0)
                addToRow (reference, "-", current, "    ");
            for (int j = 0; j < count; ++j)
            {
                const int32_t b = terminals[j];
                const std::string own = "stamp.derivatives[" + std::to_string (i) + "][" + std::to_string (j) + "]";
                const std::string d = kept.empty() ? own : "evaluationScratch.triodeSlopes[" + std::to_string (i * 2 + j) + "]" + kept;
                if (! kept.empty())
                    line ("    " + d + " = " + own + ";");
                if (a >= 0 && b >= 0)
                    jacobianLine ("    " + J (a, b) + " += " + d + ";");
                if (a >= 0 && reference >= 0)
                    jacobianLine ("    " + J (a, reference) + " -= " + d + ";");
                if (reference >= 0 && b >= 0)
                    jacobianLine ("    " + J (reference, b) + " -= " + d + ";");
                if (reference >= 0)
                    jacobianLine ("    " + J (reference, reference) + " += " + d + ";");
            }
        }
    }

    void writeTriodes()
    {
        out << "\n    // Triodes: plate and grid currents, out through the cathode.\n";
        for (int k = 0; k < triodeCount; ++k)
        {
            const auto& row = triodeTable[static_cast<std::size_t> (k)];
            line ("{");
            line ("    // " + std::to_string (k) + ": plate " + nodeName (row.plate) + ", grid " + nodeName (row.grid)
                  + ", cathode " + nodeName (row.cathode));
            line ("    const double vk = " + V (row.cathode) + ";");
            const std::string law = lawCall ("triodeCurrents") + " (" + V (row.plate) + " - vk, " + V (row.grid) + " - vk)";
            line ("    const DeviceStamp stamp = " + law + ";");
            // The slopes are kept one by one: a block copy of the returned stamp
            // would wait for the law's own stores to reach memory.
            writeStamp ({ row.plate, row.grid, groundNode }, row.cathode, 2, "[" + std::to_string (k) + "]");
            line ("}");
        }
    }

    void writePentodes()
    {
        out << "\n    // Pentodes: plate, control-grid and screen currents, out through the cathode.\n";
        for (int k = 0; k < pentodeCount; ++k)
        {
            const auto& row = pentodeTable[static_cast<std::size_t> (k)];
            const std::string index = std::to_string (k);
            const std::string comment = "// " + index + ": plate " + nodeName (row.plate) + ", grid " + nodeName (row.grid)
                                        + ", cathode " + nodeName (row.cathode) + ", screen " + nodeName (row.screen);
            // Built in place and copied into the member at the end: a copy
            // right after the call would wait for the law's own stores.
            const std::string cathode = V (row.cathode);
            line (comment);
            line ("const DeviceStamp pentode" + index + " = " + lawCall ("pentodeCurrents") + " (" + V (row.plate) + " - " + cathode + ", "
                  + V (row.grid) + " - " + cathode + ", " + V (row.screen) + " - " + cathode + ", pentodeParameters);");
            pentodeCopies += "    pentodeStamps[" + index + "] = pentode" + index + ";\n";
            line ("{");
            line ("    const DeviceStamp& stamp = pentode" + index + ";");
            jacobian << "    {\n        const DeviceStamp& stamp = pentodeStamps[" << index << "];\n";
            writeStamp ({ row.plate, row.grid, row.screen }, row.cathode, 3);
            line ("}");
            jacobian << "    }\n";
        }
    }

    void writeRectifier()
    {
        out << "\n    // Full-wave rectifier: one diode from +v_m and one from -v_m into the centre tap.\n";
        line ("const double mainsVoltage = mainsPeakVoltage * std::sin (mainsPhase);");
        line ("ValueSlope diode = " + lawCall ("rectifierCurrent") + " (mainsVoltage - " + V (supplyNode) + ", rectifierSeriesResistance);");
        addToRow (supplyNode, "-", "diode.value");
        writeDiodeSlope (supplyNode, 0);
        line ("diode = " + lawCall ("rectifierCurrent") + " (-mainsVoltage - " + V (supplyNode) + ", rectifierSeriesResistance);");
        addToRow (supplyNode, "-", "diode.value");
        writeDiodeSlope (supplyNode, 1);
    }

    void writeDiodeSlope (int32_t supplyNode, int diode)
    {
        const std::string kept = "evaluationScratch.rectifierSlopes[" + std::to_string (diode) + "]";
        line (kept + " = diode.slope;");
        jacobianLine (J (supplyNode, supplyNode) + " += " + kept + ";");
    }

    void writeTransformer()
    {
        const int32_t plateA = primaryEndA, plateB = primaryEndB;
        out << "\n    // Output transformer and loudspeaker.\n";
        line ("const double x84 = x[" + std::to_string (primaryCurrentA) + "];");
        line ("const double x85 = x[" + std::to_string (primaryCurrentB) + "];");
        line ("const double x86 = x[" + std::to_string (coreVoltage) + "];");
        line ("const double x87 = x[" + std::to_string (speakerCurrent) + "];");
        // The per-rate constants hold the general form's quotients, sums and
        // products of the time step: Lp, Ls, Lp + 100, Ls + 8.15 and T * 0.5.
        line ("const double Lp = stepConstants.primaryCompanion;");
        line ("const double Ls = stepConstants.speakerCompanion;");
        const std::string primaryLoop = "stepConstants.primaryLoop";
        const std::string speakerLoop = "stepConstants.speakerLoop";
        const std::string halfStep = "stepConstants.halfStep";
        addToRow (supplyNode, "+", "x84");
        addToRow (plateA, "-", "x84");
        addToRow (primaryCurrentA, "+", "(" + V (supplyNode) + " - " + V (plateA) + " - " + primaryLoop
                  + " * x84 - x86 * coreShare + Lp * previousPrimaryCurrents[0] + primaryInductorHistories[0])");
        addToRow (supplyNode, "+", "x85");
        addToRow (plateB, "-", "x85");
        addToRow (primaryCurrentB, "+", "(" + V (supplyNode) + " - " + V (plateB) + " - " + primaryLoop
                  + " * x85 + x86 * coreShare + Lp * previousPrimaryCurrents[1] + primaryInductorHistories[1])");
        line ("const double psi = coreFlux + (previousCoreVoltage + x86) * " + halfStep + ";");
        line ("const double u = psi / coreLawKnee;");
        line ("const double u4 = (u * u) * (u * u);");
        addToRow (coreVoltage, "+", "((1.0 + u4) * (psi / coreLawScale) + x87 / turnsRatio - (x84 - x85) * coreShare)");
        line ("evaluationScratch.coreSaturation = u4;");
        jacobianLine (J (coreVoltage, coreVoltage) + " += (evaluationScratch.coreSaturation * 5.0 + 1.0) / coreLawScale * "
                      + halfStep + ";");
        addToRow (speakerCurrent, "+", "(x86 / turnsRatio - " + speakerLoop
                  + " * x87 + Ls * previousSpeakerCurrent + speakerInductorHistory)");

        // Rows that no element reaches keep the zero the general form clears them to.
        for (int k = 0; k < unknownCount; ++k)
            if (! rowStarted[k])
                line ("r[" + std::to_string (k) + "] = 0.0;");
    }
};

} // namespace

void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure, std::vector<bool>& nonlinearPositions)
{
    EquationsWriter (out, structure, nonlinearPositions).write();
}

} // namespace tovek
