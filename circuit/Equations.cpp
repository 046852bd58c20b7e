// The general form of the circuit assembly: the element equations of
// ElementEquations.h run with doubles over the netlist tables, adding to the
// model's residual and Jacobian in step coordinates.
//
// F(u) is residual[permutation[u]] and J(u, w) is
// workValues[positionMap[permutation[u]][permutation[w]]]; the structure has a
// position for every entry the elements stamp, so nothing is searched.

#include "CircuitModel.h"
#include "ElementEquations.h"
#include "EquationConstants.h"
#include "PentodeLaw.h"
#include "RectifierLaw.h"
#include "TriodeLaw.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace tovek
{

// The model as the elements see it: their numbers are the model's doubles.
// The names given with a value are the generated form's; here they go unread.
struct CircuitModel::Assembly
{
    CircuitModel& model;

    double V (int32_t code) const { return nodeVoltage (model.unknowns, code, model.input1, model.input2); }
    static double constant (const char*, double value) { return value; }
    static double local (const char*, double value) { return value; }
    static double temporary (const char*, double value) { return value; }
    static double sin (double x) { return std::sin (x); }

    double conductance (int k) const { return model.conductances[k]; }
    double capacitorCompanion (int k) const { return model.stepConstants.capacitorCompanions[k]; }
    double capacitorVoltage (int k) const { return model.capacitorVoltages[k]; }
    double capacitorCurrent (int k) const { return model.capacitorCurrents[k]; }
    double control (control::Index i) const { return model.smoothedControls[static_cast<std::size_t> (i)]; }
    std::array<int32_t, 2> tiedJacks() const
    {
        return { tiedJackNode (channel1JackNodes, model.targetControls[control::jack1]),
                 tiedJackNode (channel2JackNodes, model.targetControls[control::jack2]) };
    }

    double mainsPhase() const { return model.mainsPhase; }
    double coreFlux() const { return model.coreFlux; }
    double previousCoreVoltage() const { return model.previousCoreVoltage; }
    double previousPrimaryCurrent (int half) const { return model.previousPrimaryCurrents[half]; }
    double primaryInductorHistory (int half) const { return model.primaryInductorHistories[half]; }
    double previousSpeakerCurrent() const { return model.previousSpeakerCurrent; }
    double speakerInductorHistory() const { return model.speakerInductorHistory; }
    double primaryCompanion() const { return model.stepConstants.primaryCompanion; }
    double speakerCompanion() const { return model.stepConstants.speakerCompanion; }
    double primaryLoop() const { return model.stepConstants.primaryLoop; }
    double speakerLoop() const { return model.stepConstants.speakerLoop; }
    double halfStep() const { return model.stepConstants.halfStep; }
    static double coreSaturation (double u4) { return u4; }

    static DeviceStamp triodeLaw (int, double vpk, double vgk) { return triodeCurrents (vpk, vgk); }
    const DeviceStamp& pentodeLaw (int k, double vpk, double vg1k, double vg2k)
    {
        model.pentodeStamps[k] = pentodeCurrents (vpk, vg1k, vg2k, model.pentodeParameters);
        return model.pentodeStamps[k];
    }
    static double current (const DeviceStamp& stamp, int i) { return stamp.currents[i]; }
    static double derivative (const DeviceStamp& stamp, int i, int j) { return stamp.derivatives[i][j]; }
    static ValueSlope rectifierLaw (int, double v) { return rectifierCurrent (v, rectifierSeriesResistance); }
    static double value (const ValueSlope& law) { return law.value; }
    static double slope (const ValueSlope& law) { return law.slope; }

    double& F (int32_t u) { return model.residual[model.permutation[u]]; }
    double& J (int32_t u, int32_t w) { return model.workValues[model.positionMap[model.permutation[u]][model.permutation[w]]]; }
    void addToRow (int32_t u, double v) { F (u) += v; }
    void subtractFromRow (int32_t u, double v) { F (u) -= v; }
    void addToEntry (int32_t u, int32_t w, double v) { J (u, w) += v; }
    void subtractFromEntry (int32_t u, int32_t w, double v) { J (u, w) -= v; }

    static void begin (elements::Element, int) {}
    static void end (elements::Element) {}
};

void CircuitModel::buildLinearMatrix()
{
    updateStepConstants(); // every evaluation needs a rebuild after a new time step, so they stay current

    for (int32_t n = 0; n < nonZeroCount; ++n)
        workValues[n] = 0.0;

    Assembly assembly { *this };
    elements::assembleLinearMatrix (assembly);

    for (int32_t n = 0; n < nonZeroCount; ++n)
        linearValues[n] = workValues[n];

    preparedFactors.usable = false;
    if (useGeneratedSolver)
        prepareGeneratedFactors();
}

void CircuitModel::evaluateCircuit()
{
    // The stored netlist has a straight-line copy of the same elements, with
    // every residual row and Jacobian position a constant; it computes the
    // same bits.
    if (useGeneratedSolver)
    {
        evaluateGeneratedCircuit();
        return;
    }

    for (int32_t n = 0; n < nonZeroCount; ++n)
        workValues[n] = linearValues[n];
    for (auto& r : residual)
        r = 0.0;

    Assembly assembly { *this };
    elements::assembleCircuit (assembly);
}

// The Newton iteration needs the Jacobian only where the residual has not yet
// converged, and a line-search trial needs it only once accepted; the unrolled
// assembly builds the two apart, each with the very operations of the whole.
void CircuitModel::evaluateResidualFirst()
{
    if (useGeneratedSolver)
        evaluateGeneratedResidual();
    else
        evaluateCircuit();
}

void CircuitModel::completeJacobian()
{
    if (useGeneratedSolver)
        assembleGeneratedJacobian();
}

void CircuitModel::stampDevice (int32_t terminal0, int32_t terminal1, int32_t reference, int32_t terminal2,
                                const DeviceStamp& stamp, int32_t count)
{
    Assembly assembly { *this };
    elements::valveStamp (assembly, stamp, { terminal0, terminal1, count > 2 ? terminal2 : -1 }, reference, count);
}

} // namespace tovek
