// Writes evaluateGeneratedCircuit, the circuit assembly unrolled over the
// stored netlist: the element equations of ElementEquations.h run with
// expressions instead of doubles, so that each term becomes a line with its
// residual row and Jacobian position constant, node voltages read straight
// from the unknowns (a node code without an unknown becomes its fixed
// voltage) and the valve stamps written out in place. Each residual entry and
// each Jacobian position receives its additions in the order the general form
// (Equations.cpp, the same equations with doubles) makes them, with the same
// operands, so the two forms agree bit for bit.
//
// The Jacobian lines go to a second function (see the generated file's
// header), with what they need from the residual half kept in
// evaluationScratch and pentodeStamps.

#include "WriteEquations.h"

#include "ElementEquations.h"

#include <array>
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

// A C++ expression and how tightly it binds, so that each operation writes
// only the parentheses its order of evaluation needs: the text computes the
// very operations, in the very order, that the same code makes with doubles.
struct Expression
{
    enum Binding
    {
        sum,
        product,
        unary,
        primary,
    };

    std::string text;
    Binding binding = primary;
};

std::string operand (const Expression& e, bool grouped) { return grouped ? "(" + e.text + ")" : e.text; }

// Left-associative: a left operand of the same binding needs no parentheses,
// a right one does (a - (b - c), a * (b * c) are other operations).
Expression binary (const Expression& l, const char* operation, const Expression& r, Expression::Binding binding)
{
    return { operand (l, l.binding < binding) + " " + operation + " " + operand (r, r.binding <= binding), binding };
}

// The shortest decimal that reads back as exactly this double.
std::string number (double value)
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

Expression literal (double value) { return { number (value), Expression::primary }; }

Expression operator+ (const Expression& l, const Expression& r) { return binary (l, "+", r, Expression::sum); }
Expression operator- (const Expression& l, const Expression& r) { return binary (l, "-", r, Expression::sum); }
Expression operator* (const Expression& l, const Expression& r) { return binary (l, "*", r, Expression::product); }
Expression operator/ (const Expression& l, const Expression& r) { return binary (l, "/", r, Expression::product); }
Expression operator+ (double l, const Expression& r) { return literal (l) + r; }
Expression operator- (double l, const Expression& r) { return literal (l) - r; }
Expression operator* (const Expression& l, double r) { return l * literal (r); }
Expression operator+ (const Expression& l, double r) { return l + literal (r); }
Expression operator- (const Expression& e) { return { "-" + operand (e, e.binding < Expression::unary), Expression::unary }; }

// A channel's jack node, chosen at run time from its three.
struct ChosenJack
{
    int channel; // 1 or 2
};

// A valve law's result in the generated code. A triode's slopes are copied
// into evaluationScratch for the Jacobian half (kept); a pentode's are read
// there from the model's copy of its stamp.
struct ValveResult
{
    int index;
    bool kept;
};

struct DiodeResult
{
    int index;
};

// The assembly of ElementEquations.h that writes code: every value an
// Expression, every term a line of evaluateGeneratedResidual (r, residual
// rows) or of assembleGeneratedJacobian (w, Jacobian positions), the two
// halves of the unrolled assembly.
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
        elements::assembleCircuit (*this);

        // Rows that no element reaches keep the zero the general form clears them to.
        for (int k = 0; k < unknownCount; ++k)
            if (! rowStarted[k])
                line ("r[" + std::to_string (k) + "] = 0.0;");
        out << pentodeCopies << "}\n\n";
        out << jacobian.str() << "}\n\n";
        out << "void CircuitModel::evaluateGeneratedCircuit()\n"
               "{\n"
               "    evaluateGeneratedResidual();\n"
               "    assembleGeneratedJacobian();\n"
               "}\n\n";
        out << "} // namespace tovek\n";
    }

    // The numbers of the elements, as the generated code reads them.
    static Expression V (int32_t code)
    {
        if (code >= 0)
            return { "x[" + std::to_string (code) + "]" };
        if (code == inputSource1)
            return { "input1" };
        if (code == inputSource2)
            return { "input2" };
        return { "0.0" };
    }
    static Expression V (ChosenJack jack) { return { "x[" + jackName (jack, "Nodes") + "]" }; }
    static Expression constant (const char* name, double) { return { name }; }
    Expression local (const char* name, const Expression& value)
    {
        line ("const double " + std::string (name) + " = " + value.text + ";");
        return { name };
    }
    Expression temporary (const char* name, const Expression& value)
    {
        line (std::string (name) + " = " + value.text + ";");
        return { name };
    }
    static Expression sin (const Expression& x) { return { "std::sin (" + x.text + ")" }; }

    static Expression conductance (int k) { return { "g[" + std::to_string (k) + "]" }; }
    static Expression capacitorCompanion (int k) { return { "stepConstants.capacitorCompanions[" + std::to_string (k) + "]" }; }
    static Expression capacitorVoltage (int k) { return { "capacitorVoltages[" + std::to_string (k) + "]" }; }
    static Expression capacitorCurrent (int k) { return { "capacitorCurrents[" + std::to_string (k) + "]" }; }
    static Expression control (control::Index i)
    {
        switch (i)
        {
            case control::brilliance: return { "smoothedControls[control::brilliance]" };
            case control::standby: return { "smoothedControls[control::standby]" };
            case control::tunerOn: return { "smoothedControls[control::tunerOn]" };
            default: fail ("control without a switch", i, i);
        }
    }
    std::array<ChosenJack, 2> tiedJacks()
    {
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
        return { ChosenJack { 1 }, ChosenJack { 2 } };
    }

    static Expression mainsPhase() { return { "mainsPhase" }; }
    static Expression coreFlux() { return { "coreFlux" }; }
    static Expression previousCoreVoltage() { return { "previousCoreVoltage" }; }
    static Expression previousPrimaryCurrent (int half) { return { "previousPrimaryCurrents[" + std::to_string (half) + "]" }; }
    static Expression primaryInductorHistory (int half) { return { "primaryInductorHistories[" + std::to_string (half) + "]" }; }
    static Expression previousSpeakerCurrent() { return { "previousSpeakerCurrent" }; }
    static Expression speakerInductorHistory() { return { "speakerInductorHistory" }; }
    // The per-rate constants hold the general form's quotients, sums and
    // products of the time step.
    static Expression primaryCompanion() { return { "stepConstants.primaryCompanion" }; }
    static Expression speakerCompanion() { return { "stepConstants.speakerCompanion" }; }
    static Expression primaryLoop() { return { "stepConstants.primaryLoop" }; }
    static Expression speakerLoop() { return { "stepConstants.speakerLoop" }; }
    static Expression halfStep() { return { "stepConstants.halfStep" }; }
    Expression coreSaturation (const Expression& u4)
    {
        line ("evaluationScratch.coreSaturation = " + u4.text + ";");
        return { "evaluationScratch.coreSaturation" };
    }

    // The laws, called inline from TriodeLaw.h, PentodeLaw.h and RectifierLaw.h.
    ValveResult triodeLaw (int k, const Expression& vpk, const Expression& vgk)
    {
        line ("const DeviceStamp stamp = triodeCurrents (" + vpk.text + ", " + vgk.text + ");");
        // The slopes are kept one by one: a block copy of the returned stamp
        // would wait for the law's own stores to reach memory.
        return { k, true };
    }
    ValveResult pentodeLaw (int k, const Expression& vpk, const Expression& vg1k, const Expression& vg2k)
    {
        // Built in place and copied into the member at the end: a copy right
        // after the call would wait for the law's own stores.
        const std::string index = std::to_string (k);
        line ("const DeviceStamp pentode" + index + " = pentodeCurrents (" + vpk.text + ", " + vg1k.text + ", " + vg2k.text
              + ", pentodeParameters);");
        pentodeCopies += "    pentodeStamps[" + index + "] = pentode" + index + ";\n";
        line ("{");
        line ("    const DeviceStamp& stamp = pentode" + index + ";");
        jacobianLine ("{");
        jacobianLine ("    const DeviceStamp& stamp = pentodeStamps[" + index + "];");
        indent = "    ";
        return { k, false };
    }
    static Expression current (const ValveResult&, int i) { return { "stamp.currents[" + std::to_string (i) + "]" }; }
    Expression derivative (const ValveResult& stamp, int i, int j)
    {
        const std::string own = "stamp.derivatives[" + std::to_string (i) + "][" + std::to_string (j) + "]";
        if (! stamp.kept)
            return { own };
        const std::string kept = "evaluationScratch.triodeSlopes[" + std::to_string (i * 2 + j) + "][" + std::to_string (stamp.index) + "]";
        line (kept + " = " + own + ";");
        return { kept };
    }
    DiodeResult rectifierLaw (int k, const Expression& v)
    {
        line (std::string (k == 0 ? "ValueSlope " : "") + "diode = rectifierCurrent (" + v.text + ", rectifierSeriesResistance);");
        return { k };
    }
    static Expression value (const DiodeResult&) { return { "diode.value" }; }
    Expression slope (const DiodeResult& diode)
    {
        const std::string kept = "evaluationScratch.rectifierSlopes[" + std::to_string (diode.index) + "]";
        line (kept + " = diode.slope;");
        return { kept };
    }

    // Where the terms go. A row's first term is applied to the literal 0.0
    // (0.0 + term, not term: they differ for -0), which spares the clearing
    // that the general form makes.
    void addToRow (int32_t u, const Expression& v) { addToRow (u, "+", v); }
    void subtractFromRow (int32_t u, const Expression& v) { addToRow (u, "-", v); }
    void addToRow (ChosenJack jack, const Expression& v) { line ("r[" + jackName (jack, "Rows") + "] += " + v.text + ";"); }
    void addToEntry (int32_t u, int32_t w, const Expression& v) { jacobianLine (J (u, w) + " += " + v.text + ";"); }
    void subtractFromEntry (int32_t u, int32_t w, const Expression& v) { jacobianLine (J (u, w) + " -= " + v.text + ";"); }

    // What the lines of each element are headed by, and closed with: a
    // heading above the first of each kind, a triode's block, and a comment
    // that names each table row's nodes.
    void begin (elements::Element element, int k)
    {
        if (k == 0)
            out << "\n    // " << heading (element) << "\n";
        if (element == elements::Element::triode)
        {
            line ("{");
            indent = "    ";
        }
        const std::string nodes = rowNodes (element, static_cast<std::size_t> (k));
        if (! nodes.empty())
            line ("// " + std::to_string (k) + ": " + nodes);
    }

    static const char* heading (elements::Element element)
    {
        using elements::Element;
        switch (element)
        {
            case Element::resistor: return "Resistor currents.";
            case Element::switches: return "Switches, each a conductance to ground.";
            case Element::jackTies: return "Jack ties: the chosen jack node of each channel to its input source.";
            case Element::capacitor: return "Capacitor currents, trapezoidal companion 2 C / T.";
            case Element::triode: return "Triodes: plate and grid currents, out through the cathode.";
            case Element::pentode: return "Pentodes: plate, control-grid and screen currents, out through the cathode.";
            case Element::rectifier: return "Full-wave rectifier: one diode from +v_m and one from -v_m into the centre tap.";
            case Element::outputTransformer: return "Output transformer and loudspeaker.";
        }
        return "";
    }

    static std::string rowNodes (elements::Element element, std::size_t k)
    {
        using elements::Element;
        switch (element)
        {
            case Element::resistor:
                return nodeName (resistorTable[k].nodeA) + " to " + nodeName (resistorTable[k].nodeB);
            case Element::capacitor:
                return nodeName (capacitorTable[k].nodeA) + " to " + nodeName (capacitorTable[k].nodeB) + ", "
                       + number (capacitorTable[k].farads) + " F";
            case Element::triode:
                return "plate " + nodeName (triodeTable[k].plate) + ", grid " + nodeName (triodeTable[k].grid) + ", cathode "
                       + nodeName (triodeTable[k].cathode);
            case Element::pentode:
                return "plate " + nodeName (pentodeTable[k].plate) + ", grid " + nodeName (pentodeTable[k].grid) + ", cathode "
                       + nodeName (pentodeTable[k].cathode) + ", screen " + nodeName (pentodeTable[k].screen);
            default:
                return "";
        }
    }

    void end (elements::Element element)
    {
        indent.clear();
        line ("}");
        if (element == elements::Element::pentode)
            jacobianLine ("}");
    }

private:
    std::ostream& out;
    const SparseStructure& structure;
    std::vector<bool>& nonlinearPositions; // every Jacobian position written after the copy of the linear part
    bool rowStarted[unknownCount] = {};
    std::ostringstream jacobian; // the Jacobian function, written alongside the residual one
    std::string pentodeCopies;   // the end of the residual function
    std::string indent;          // inside a valve's block

    void line (const std::string& text) { out << "    " << indent << text << "\n"; }
    void jacobianLine (const std::string& text) { jacobian << "    " << indent << text << "\n"; }

    [[noreturn]] static void fail (const char* what, int32_t u, int32_t w)
    {
        std::fprintf (stderr, "equation generator: %s (%d, %d)\n", what, u, w);
        std::exit (1);
    }

    static std::string jackName (ChosenJack jack, const char* table)
    {
        const std::string channel = std::to_string (jack.channel);
        return "channel" + channel + "Jack" + table + "[jack" + channel + "]";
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

    void addToRow (int32_t u, const char* operation, const Expression& term)
    {
        const std::string row = F (u);
        bool& started = rowStarted[structure.permutation[u]];
        if (started)
            line (row + " " + operation + "= " + term.text + ";");
        else
            line (row + " = " + binary (literal (0.0), operation, term, Expression::sum).text + ";");
        started = true;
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
               "// from them. Do not edit: change the tables, the element equations\n"
               "// (circuit/ElementEquations.h, which the general form runs too) or the\n"
               "// generator, and the build writes this file again.\n"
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
};

} // namespace

void writeGeneratedEquations (std::ostream& out, const SparseStructure& structure, std::vector<bool>& nonlinearPositions)
{
    EquationsWriter (out, structure, nonlinearPositions).write();
}

} // namespace tovek
