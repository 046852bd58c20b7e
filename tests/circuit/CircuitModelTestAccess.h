/*
 * Exposes a CircuitModel's private operations and members to tests through forwarding calls and
 * reference accessors. The struct holds nothing but a reference to one model. It can therefore be
 * built around a model wherever needed, as CircuitDriver does for every sample, but it must not
 * outlive that model. The accessors return references into the model, so a test can both read
 * state and overwrite it before calling an operation. The closing helpers translate unknown
 * indices through the model's permutation, so tests can ask about the Jacobian and residual in
 * unknown order rather than in stored order.
 */
#pragma once

// Test-only access to the model's internals, so that tests can measure the
// equations, the solver and the histories directly.

#include "CircuitModel.h"

namespace tovek
{

struct CircuitModelTestAccess
{
    // Binds to the model without owning it. Every call below acts on that one instance.
    explicit CircuitModelTestAccess (CircuitModel& m) : model (m) {}

    CircuitModel& model;

    // Private operations.
    void updatePotentiometers() { model.updatePotentiometers(); }
    void buildLinearMatrix() { model.buildLinearMatrix(); }
    void evaluateCircuit() { model.evaluateCircuit(); }
    void evaluateGeneratedCircuit() { model.evaluateGeneratedCircuit(); }
    void stampDevice (int32_t t0, int32_t t1, int32_t reference, int32_t t2, const DeviceStamp& stamp, int32_t count)
    {
        model.stampDevice (t0, t1, reference, t2, stamp, count);
    }
    void buildStructure() { model.buildStructure(); }
    bool solveLinear() { return model.solveLinear(); }
    bool solveGeneratedLU() { return model.solveGeneratedLU(); }
    bool solveDenseFallback (int32_t step) { return model.solveDenseFallback (step); }
    void prepareGeneratedFactors() { model.prepareGeneratedFactors(); }
    bool solveGeneratedPrepared() { return model.solveGeneratedPrepared(); }
    void resetToOperatingPoint() { model.resetToOperatingPoint(); }

    // One model sample with the Newton iteration's counters.
    using SampleReport = CircuitModel::SampleReport;
    // The returned report carries the speaker voltage, the Newton step and evaluation counts, the
    // reused evaluations and the pass that converged. Callers here read exactly these fields.
    SampleReport advanceSample (double input1, double input2) { return model.advanceSample (input1, input2); }

    // One damped line search along the Newton step held in solution.
    bool searchAlongStep (double stepScale, double initialNorm, SampleReport& report)
    {
        return model.searchAlongStep (stepScale, initialNorm, report);
    }

    // Members, in declaration order.
    auto& positionMap() { return model.positionMap; }
    auto& permutation() { return model.permutation; }
    auto& eliminationOrder() { return model.eliminationOrder; }
    auto& diagonalPositions() { return model.diagonalPositions; }
    auto& eliminationRanges() { return model.eliminationRanges; }
    auto& eliminationOps() { return model.eliminationOps; }
    auto& updateOps() { return model.updateOps; }
    auto& substitutionOps() { return model.substitutionOps; }
    auto& substitutionRanges() { return model.substitutionRanges; }
    auto& conductances() { return model.conductances; }
    auto& workValues() { return model.workValues; }
    auto& linearValues() { return model.linearValues; }
    auto& residual() { return model.residual; }
    auto& solution() { return model.solution; }
    auto& unknowns() { return model.unknowns; }
    auto& previousUnknowns() { return model.previousUnknowns; }
    auto& capacitorVoltages() { return model.capacitorVoltages; }
    auto& capacitorCurrents() { return model.capacitorCurrents; }
    auto& smoothedControls() { return model.smoothedControls; }
    auto& targetControls() { return model.targetControls; }
    auto& pentodeParameters() { return model.pentodeParameters; }
    auto& nonZeroCount() { return model.nonZeroCount; }
    auto& useGeneratedSolver() { return model.useGeneratedSolver; }
    auto& sampleRate() { return model.sampleRate; }
    auto& timeStep() { return model.timeStep; }
    auto& smoothingCoefficient() { return model.smoothingCoefficient; }
    auto& mainsPhase() { return model.mainsPhase; }
    auto& input1() { return model.input1; }
    auto& input2() { return model.input2; }
    auto& coreFlux() { return model.coreFlux; }
    auto& previousCoreVoltage() { return model.previousCoreVoltage; }
    auto& previousSpeakerCurrent() { return model.previousSpeakerCurrent; }
    auto& speakerInductorHistory() { return model.speakerInductorHistory; }
    auto& previousPrimaryCurrents() { return model.previousPrimaryCurrents; }
    auto& primaryInductorHistories() { return model.primaryInductorHistories; }
    auto& pentodeStamps() { return model.pentodeStamps; }
    auto& stepConstants() { return model.stepConstants; }
    auto& preparedFactors() { return model.preparedFactors; }
    auto& evaluationScratch() { return model.evaluationScratch; }
    auto& nodeStepWeights() { return model.nodeStepWeights; }

    // The Jacobian entry of the equation of unknown u in the column of unknown w
    // (-1 where the pattern has none), and the residual of the equation of u.
    int32_t position (int u, int w) { return model.positionMap[model.permutation[u]][model.permutation[w]]; }
    // An entry missing from the pattern reads as 0.0 rather than as an out-of-range index into
    // workValues.
    double jacobian (int u, int w) { const auto p = position (u, w); return p < 0 ? 0.0 : model.workValues[p]; }
    // The residual is indexed through the same permutation as the rows of position.
    double residualOf (int u) { return model.residual[model.permutation[u]]; }
};

} // namespace tovek
