#pragma once

// The whole amplifier as one electrical network, stepped once per model sample
// (four times the host rate) by a damped Newton iteration over a sparse system.
//
// Where each operation lives:
//   Controls.cpp         constructor, setControls, updatePotentiometers
//   Equations.cpp        buildLinearMatrix, evaluateCircuit, evaluateResidualFirst, completeJacobian, stampDevice
//                        (the elements' equations themselves: ElementEquations.h)
//   generated            evaluateGeneratedCircuit and its halves (written at build time by generator/)
//   BuildStructure.cpp   buildStructure (SparseStructure.cpp works out the structure)
//   SparseSolver.cpp     solveLinear, solveDenseFallback
//   generated            solveGeneratedLU, substituteGeneratedBackwards (written at build time by generator/)
//   NewtonStep.cpp       setSampleRate, updateStepConstants, resetToOperatingPoint, processSample
//
// The matrix, the residual and the Newton step are held in step coordinates:
// row i is the equation of unknown eliminationOrder[i], column j the
// coefficients of unknown eliminationOrder[j].

#include "CircuitControls.h"
#include "DeviceLaws.h"
#include "PentodeLaw.h"
#include "Netlist.h"
#include "SolverOps.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tovek
{

constexpr int matrixCapacity = unknownCount * unknownCount; // any pattern fits
constexpr int preparedFactorCapacity = 256;                  // the generated solve checks that its part fits

struct CircuitModelTestAccess; // test-only view of the internals

class CircuitModel
{
public:
    CircuitModel();
    ~CircuitModel();

    // Stores the controls, made finite and clamped, as targets. With snap set
    // they take effect at once; otherwise processSample glides towards them.
    void setControls (const CircuitControls& controls, bool snap);

    // Fixes the model rate, builds the matrix structure and resets the circuit
    // to its stored operating point. Must run before the first processSample.
    void setSampleRate (double modelRate);

    // Advances the circuit by one model sample; returns the speaker voltage.
    double processSample (double channel1Input, double channel2Input);

private:
    friend struct CircuitModelTestAccess;
    struct Assembly; // the model's numbers and matrices as the element equations see them (Equations.cpp)

    void updatePotentiometers();

    void buildLinearMatrix();
    void updateStepConstants();
    void evaluateCircuit();
    void evaluateGeneratedCircuit(); // the same for the stored netlist, unrolled; only while useGeneratedSolver
    // Its two halves, generated: the residual (keeping the device slopes) and
    // the Jacobian from them. The Newton iteration evaluates the residual
    // first (evaluateResidualFirst) and completes the Jacobian only before a
    // solve (completeJacobian); with the general form the first does it all.
    void evaluateGeneratedResidual();
    void assembleGeneratedJacobian();
    void evaluateResidualFirst();
    void completeJacobian();
    void stampDevice (int32_t terminal0, int32_t terminal1, int32_t reference, int32_t terminal2,
                      const DeviceStamp& stamp, int32_t count);

    void buildStructure();
    bool solveLinear();
    bool solveGeneratedLU();
    bool solveDenseFallback (int32_t step);
    bool substituteGeneratedBackwards (int32_t lastRow); // generated; rows lastRow..0, only while useGeneratedSolver
    void prepareGeneratedFactors();  // generated; after each buildLinearMatrix while useGeneratedSolver
    bool solveGeneratedPrepared();   // generated; solveGeneratedLU of a matrix just assembled by evaluateCircuit

    void resetToOperatingPoint();

    // The per-sample Newton step (NewtonStep.cpp). processSample returns the
    // speaker voltage of advanceSample; the report's counters serve the tests
    // and benchmarks.
    struct SampleReport
    {
        double speakerVoltage;
        int32_t newtonSteps;         // linear solves over all passes
        int32_t circuitEvaluations;  // circuit evaluations, line-search trials included
        int32_t convergedPass;       // 0, 1 or 2; -1 when every pass failed
        int32_t reusedEvaluations;   // of circuitEvaluations, those taken over from an accepted line-search trial
    };
    SampleReport advanceSample (double channel1Input, double channel2Input);
    void glideControls();
    bool runNewtonPass (int32_t pass, int32_t stepLimit, SampleReport& report);
    bool searchAlongStep (double stepScale, double initialNorm, SampleReport& report);
    double newtonStepScale() const;
    void commitSample();

    int32_t positionMap[unknownCount][unknownCount] = {};
    int32_t permutation[unknownCount] = {};
    int32_t eliminationOrder[unknownCount] = {};
    int32_t diagonalPositions[unknownCount] = {};
    int32_t eliminationRanges[unknownCount + 1] = {};
    std::vector<EliminationOp> eliminationOps;
    std::vector<UpdateOp> updateOps;
    std::vector<SubstitutionOp> substitutionOps;
    int32_t substitutionRanges[unknownCount + 1] = {};
    double conductances[resistorCount] = {};
    double workValues[matrixCapacity] = {};
    double linearValues[matrixCapacity] = {};
    double residual[unknownCount] = {};
    double solution[unknownCount] = {};
    double unknowns[unknownCount] = {};
    double previousUnknowns[unknownCount] = {};
    double capacitorVoltages[capacitorCount] = {};
    double capacitorCurrents[capacitorCount] = {};
    CircuitControls smoothedControls = defaultControls;
    CircuitControls targetControls = defaultControls;
    PentodeParameters pentodeParameters;
    int32_t nonZeroCount = 0;
    bool useGeneratedSolver = false;
    double sampleRate = 192000.0;
    double timeStep = 1.0 / 192000.0;
    double smoothingCoefficient = 0.0;
    double mainsPhase = 0.0;
    double input1 = 0.0;
    double input2 = 0.0;
    double coreFlux = 0.0;
    double previousCoreVoltage = 0.0;
    double previousSpeakerCurrent = 0.0;
    double speakerInductorHistory = 0.0;
    double previousPrimaryCurrents[2] = {};
    double primaryInductorHistories[2] = {};
    DeviceStamp pentodeStamps[pentodeCount] = {};
    // 1 for a step row that belongs to a node voltage, 0 for a branch current:
    // lets the Newton step's node changes be scanned in step order. Follows
    // from the structure (buildStructure); not part of the model's state.
    double nodeStepWeights[unknownCount] = {};

    // Coefficients that follow from the time step alone, worked out with each
    // rebuild of the linear matrix (updateStepConstants) by the very
    // operations the equations and the commit would otherwise repeat at every
    // evaluation. An implementation detail for speed, not part of the model's
    // state: nothing else is kept in them.
    struct StepConstants
    {
        double capacitorCompanions[capacitorCount] = {}; // farads * 2 / T
        double primaryCompanion = 0.0;                   // 0.01 / T
        double speakerCompanion = 0.0;                   // 0.001 / T
        double primaryLoop = 0.0;                        // 0.01 / T + 100
        double speakerLoop = 0.0;                        // 0.001 / T + 8.15
        double halfStep = 0.0;                           // T * 0.5
        double mainsPhaseStep = 0.0;                     // radians of the mains per model sample
    };
    StepConstants stepConstants {};

    // The part of the unrolled factorisation that reads the linear matrix
    // alone, worked out after each rebuild of it (prepareGeneratedFactors):
    // multipliers and partly eliminated entries that the per-iteration solve
    // would compute again, to the same bits, every time. An implementation
    // detail for speed, not part of the model's state; usable is false until
    // it is prepared and whenever a pivot in it would be refused.
    struct PreparedFactors
    {
        double multipliers[preparedFactorCapacity] = {};
        double entries[preparedFactorCapacity] = {};
        bool usable = false;
    };
    PreparedFactors preparedFactors {};

    // What the residual half of the unrolled evaluation keeps for its Jacobian
    // half, which the Newton iteration skips when the residual shows it is not
    // needed (a converged sample, a rejected line-search trial). Scratch for
    // speed, not part of the model's state.
    struct EvaluationScratch
    {
        double triodeSlopes[4][triodeCount] = {}; // d current i / d voltage j at [i * 2 + j], apart so no copy is merged
        double rectifierSlopes[2] = {};
        double coreSaturation = 0.0; // (psi / 1.5)^4
    };
    EvaluationScratch evaluationScratch {};
};

} // namespace tovek
