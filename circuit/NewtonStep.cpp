// Start-up and time stepping: the operating point the circuit starts from, and
// the damped Newton iteration that advances the whole network by one model
// sample, with trapezoidal histories committed only for an accepted solution.

#include "CircuitModel.h"
#include "EquationConstants.h"
#include "OperatingPoint.h"

#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tovek
{

namespace
{

constexpr double controlGlideSeconds = 0.025;
constexpr double controlSnapDistance = 1e-12;
constexpr double mainsRadiansPerSecond = 376.99111843077515; // 2 pi 60 Hz
constexpr double twoPi = 6.283185307179586;

constexpr double convergedResidual = 1e-9;
constexpr int32_t predictedPassSteps = 8;
constexpr int32_t restartedPassSteps = 192;
// The last-resort pass gets a longer budget. Switching the brilliance capacitor
// to ground slams the phase inverter: on that one sample a power valve's grid
// swings by a hundred volts or more, which at the step limit of 0.5 V per step
// takes a few hundred damped steps. A sample that fails commits nothing, so the
// next one meets the same jump again and the amplifier would never recover.
constexpr int32_t lastResortPassSteps = 1024;
constexpr int32_t lineSearchFromStep = 4;
constexpr int32_t lineSearchTrials = 24;
constexpr double sufficientDecrease = 0.0001;

// The predictor and the Newton step are both scaled so that no node moves by
// more than a plausible amount in one go and no valve's grid-cathode voltage
// jumps across its law's curved region, where a full step overshoots.
constexpr double predictorNodeLimit = 10.0;
constexpr double predictorGridLimit = 0.2;
constexpr double stepNodeLimit = 100.0;
constexpr double stepGridLimit = 0.5;

// Kicks that lift the two phase-shift oscillators off their unstable rest point.
constexpr int32_t tunerKickNode = 66;
constexpr int32_t tremoloKickNode = 51;
constexpr double oscillatorKick = 1e-6;

// The largest scale s <= 1 such that s * delta moves no node by more than
// nodeLimit and no valve's control grid, relative to its cathode, by more than
// gridLimit, given the largest magnitudes of the two kinds of change.
//
// Of all the changes beyond a limit, the largest gives the smallest limit /
// magnitude (a correctly rounded quotient never grows as its divisor grows),
// so only the largest change is divided, and the scans need no branches. A NaN
// change fails every comparison and limits nothing; the largest magnitude is
// the same whatever order the changes are scanned in.
double scaleWithinLimits (double largestNodeChange, double largestGridChange, double nodeLimit, double gridLimit)
{
    double scale = 1.0;
    if (largestNodeChange > nodeLimit)
        scale = std::fmin (scale, nodeLimit / largestNodeChange);
    if (largestGridChange > gridLimit)
        scale = std::fmin (scale, gridLimit / largestGridChange);
    return scale;
}

inline double larger (double magnitude, double largest)
{
    return magnitude > largest ? magnitude : largest;
}

// The largest change of a valve's control grid relative to its cathode.
// delta (code) gives the change of a node; codes below zero are fixed.
template <typename Delta>
double largestGridChange (Delta delta)
{
    const auto change = [&delta] (int32_t code) { return code >= 0 ? delta (code) : 0.0; };
    double largest = 0.0;
    for (const auto& triode : triodeTable)
        largest = larger (std::abs (change (triode.grid) - change (triode.cathode)), largest);
    for (const auto& pentode : pentodeTable)
        largest = larger (std::abs (change (pentode.grid) - change (pentode.cathode)), largest);
    return largest;
}

// The largest of count magnitudes, each weighted by 1 (counted) or 0 (left
// out: zero, or a NaN for an infinite one, never exceeds the start of zero).
// Four running maxima, so that the scan is not one long chain.
double largestWeightedMagnitude (const double* values, const double* weights, int32_t count)
{
#ifdef __SSE2__
    // Two rows to an instruction, in the same four lanes: maxpd (m, largest)
    // is m > largest ? m : largest in each lane, and clearing the sign bit is
    // std::abs. The compiler does not pair the scalar scan by itself.
    const __m128d signBit = _mm_set1_pd (-0.0);
    __m128d lanes01 = _mm_setzero_pd();
    __m128d lanes23 = _mm_setzero_pd();
    for (int32_t u = 0; u < count; u += 4)
    {
        lanes01 = _mm_max_pd (_mm_mul_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (values + u)), _mm_loadu_pd (weights + u)), lanes01);
        lanes23 = _mm_max_pd (_mm_mul_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (values + u + 2)), _mm_loadu_pd (weights + u + 2)), lanes23);
    }
    double largestInLane[4];
    _mm_storeu_pd (largestInLane, lanes01);
    _mm_storeu_pd (largestInLane + 2, lanes23);
#else
    double largestInLane[4] = {};
    for (int32_t u = 0; u < count; u += 4)
        for (int32_t lane = 0; lane < 4; ++lane)
            largestInLane[lane] = larger (std::abs (values[u + lane]) * weights[u + lane], largestInLane[lane]);
#endif
    return larger (larger (largestInLane[0], largestInLane[1]), larger (largestInLane[2], largestInLane[3]));
}

// scaleWithinLimits for the changes of all the nodes, delta (u) for node u,
// gathered node by node (the predictor's; the Newton step scans its own in
// step order, newtonStepScale).
template <typename Delta>
double limitedScale (Delta delta, double nodeLimit, double gridLimit)
{
    static_assert (nodeCount % 4 == 0, "the scan takes four nodes at a time");
    double largestInLane[4] = {};
    for (int32_t u = 0; u < nodeCount; u += 4)
        for (int32_t lane = 0; lane < 4; ++lane)
            largestInLane[lane] = larger (std::abs (delta (u + lane)), largestInLane[lane]);
    const double largestNodeChange = larger (larger (largestInLane[0], largestInLane[1]), larger (largestInLane[2], largestInLane[3]));
    return scaleWithinLimits (largestNodeChange, largestGridChange (delta), nodeLimit, gridLimit);
}

// The convergence measure: every equation must balance to within 1e-9 in its
// own unit. A NaN must not pass for small, so any non-finite entry makes the
// measure infinite. The scan has no branches (which row is largest changes from
// one iteration to the next and would defeat branch prediction) and keeps four
// running maxima, which the order of comparison cannot change.
double largestResidual (const double* residual)
{
    static_assert (unknownCount % 4 == 0, "the scan takes four rows at a time");
    // A magnitude times zero is zero when it is finite and NaN when it is
    // infinite or NaN, and a NaN stays in a sum: the sums below stay zero
    // exactly while every entry is finite. Plain arithmetic, unlike a flag per
    // lane, lets the scan run two rows to an instruction.
    double norm[4] = {};
    double nonFinite[4] = {};
#ifdef __SSE2__
    // The same four lanes, two to an instruction (see largestWeightedMagnitude).
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d zero = _mm_setzero_pd();
    __m128d norm01 = zero, norm23 = zero, nonFinite01 = zero, nonFinite23 = zero;
    for (int32_t k = 0; k < unknownCount; k += 4)
    {
        const __m128d magnitude01 = _mm_andnot_pd (signBit, _mm_loadu_pd (residual + k));
        const __m128d magnitude23 = _mm_andnot_pd (signBit, _mm_loadu_pd (residual + k + 2));
        nonFinite01 = _mm_add_pd (nonFinite01, _mm_mul_pd (magnitude01, zero));
        nonFinite23 = _mm_add_pd (nonFinite23, _mm_mul_pd (magnitude23, zero));
        norm01 = _mm_max_pd (magnitude01, norm01);
        norm23 = _mm_max_pd (magnitude23, norm23);
    }
    _mm_storeu_pd (norm, norm01);
    _mm_storeu_pd (norm + 2, norm23);
    _mm_storeu_pd (nonFinite, nonFinite01);
    _mm_storeu_pd (nonFinite + 2, nonFinite23);
#else
    for (int32_t k = 0; k < unknownCount; k += 4)
        for (int32_t lane = 0; lane < 4; ++lane)
        {
            const double magnitude = std::abs (residual[k + lane]);
            nonFinite[lane] += magnitude * 0.0;
            norm[lane] = magnitude > norm[lane] ? magnitude : norm[lane];
        }
#endif
    if (! ((nonFinite[0] + nonFinite[1]) + (nonFinite[2] + nonFinite[3]) == 0.0))
        return std::numeric_limits<double>::infinity();
    const double first = norm[0] > norm[1] ? norm[0] : norm[1];
    const double second = norm[2] > norm[3] ? norm[2] : norm[3];
    return first > second ? first : second;
}

// The line search's merit function. Node equations balance currents (amperes)
// that are far smaller than the branch rows' volts, so they are weighted up by
// 1000 to count alike; the core row is a current balance too. The weight
// follows the unknown a pivot row belongs to, not the row's position.
double weightedResidualNorm (const double* residual, const int32_t* eliminationOrder)
{
    double sum = 0.0;
    for (int32_t k = 0; k < unknownCount; ++k)
    {
        const int32_t u = eliminationOrder[k];
        const double weight = (u == primaryCurrentA || u == primaryCurrentB || u == speakerCurrent) ? 1.0 : 0.001;
        const double weighted = residual[k] / weight;
        sum += weighted * weighted;
    }
    return sum;
}

} // namespace

void CircuitModel::setSampleRate (double modelRate)
{
    // A rate that is not positive and finite would make every companion
    // coefficient meaningless; the rate in force (192000 Hz until the first
    // valid call) is kept, and the model is still prepared and reset.
    if (std::isfinite (modelRate) && modelRate > 0.0)
        sampleRate = modelRate;
    timeStep = 1.0 / sampleRate;
    smoothingCoefficient = std::exp (-timeStep / controlGlideSeconds);


    buildStructure();
    resetToOperatingPoint();
}

void CircuitModel::updateStepConstants()
{
    const double T = timeStep;
    for (int32_t c = 0; c < capacitorCount; ++c)
        stepConstants.capacitorCompanions[c] = capacitorTable[static_cast<size_t> (c)].farads * 2.0 / T;
    stepConstants.primaryCompanion = primaryInductanceTimesTwo / T;
    stepConstants.speakerCompanion = speakerInductanceTimesTwo / T;
    stepConstants.primaryLoop = stepConstants.primaryCompanion + primaryHalfResistance;
    stepConstants.speakerLoop = stepConstants.speakerCompanion + speakerResistance;
    stepConstants.halfStep = T * 0.5;
    stepConstants.mainsPhaseStep = mainsRadiansPerSecond / sampleRate;
}

void CircuitModel::resetToOperatingPoint()
{
    for (int32_t n = 0; n < nodeCount; ++n)
        unknowns[n] = operatingPoint[static_cast<size_t> (n)];

    mainsPhase = 0.0;
    input1 = 0.0;
    input2 = 0.0;

    smoothedControls = targetControls;
    updatePotentiometers();
    buildLinearMatrix();

    // The primary currents start at the power valves' quiescent plate currents,
    // so the transformer starts without a current step.
    for (int32_t r = 0; r < pentodeCount; ++r)
    {
        const auto& row = pentodeTable[static_cast<size_t> (r)];
        const double cathode = unknowns[row.cathode];
        const DeviceStamp stamp = pentodeCurrents (unknowns[row.plate] - cathode, unknowns[row.grid] - cathode,
                                                   unknowns[row.screen] - cathode, pentodeParameters);
        previousPrimaryCurrents[r] = stamp.currents[0];
        primaryInductorHistories[r] = 0.0;
        unknowns[primaryCurrentA + r] = stamp.currents[0];
    }

    // The core starts with the flux whose magnetising current balances half the
    // difference of the two quiescent plate currents.
    coreFlux = (previousPrimaryCurrents[0] - unknowns[primaryCurrentB]) * coreLawScale * coreShare;

    unknowns[coreVoltage] = 0.0;
    previousCoreVoltage = 0.0;
    unknowns[speakerCurrent] = 0.0;
    speakerInductorHistory = 0.0;
    previousSpeakerCurrent = 0.0;

    unknowns[tunerKickNode] += oscillatorKick;
    unknowns[tremoloKickNode] += oscillatorKick;

    // The capacitors hold the voltages they start at, kicks included, and carry
    // no current yet.
    for (int32_t c = 0; c < capacitorCount; ++c)
    {
        const auto& row = capacitorTable[static_cast<size_t> (c)];
        capacitorVoltages[c] = nodeVoltage (unknowns, row.nodeA, input1, input2) - nodeVoltage (unknowns, row.nodeB, input1, input2);
        capacitorCurrents[c] = 0.0;
    }

    for (int32_t u = 0; u < unknownCount; ++u)
        previousUnknowns[u] = unknowns[u];
}

double CircuitModel::processSample (double channel1Input, double channel2Input)
{
    return advanceSample (channel1Input, channel2Input).speakerVoltage;
}

CircuitModel::SampleReport CircuitModel::advanceSample (double channel1Input, double channel2Input)
{
    SampleReport report { 0.0, 0, 0, -1, 0 };

    input1 = std::isfinite (channel1Input) ? channel1Input : 0.0;
    input2 = std::isfinite (channel2Input) ? channel2Input : 0.0;

    glideControls();

    mainsPhase += stepConstants.mainsPhaseStep;
    if (mainsPhase >= twoPi)
        mainsPhase -= twoPi;

    double start[unknownCount];
    for (int32_t u = 0; u < unknownCount; ++u)
        start[u] = unknowns[u];

    // Predictor: extrapolate the last sample's change, limited like a Newton
    // step so that a fast edge does not throw a valve far off its curve.
    const auto predictedChange = [this, &start] (int32_t u) { return start[u] - previousUnknowns[u]; };
    const double predictorScale = limitedScale (predictedChange, predictorNodeLimit, predictorGridLimit);
    for (int32_t u = 0; u < unknownCount; ++u)
        unknowns[u] += predictorScale * predictedChange (u);

    // Pass 0 trusts the prediction and gives up quickly; passes 1 and 2 restart
    // from the last accepted state with a long budget, pass 2 damped throughout.
    // The prediction fails where the solution alternates from sample to
    // sample, as the output stage does when it rings at half the model rate
    // after a hard edge: then every sample costs pass 0's budget as well.
    for (int32_t pass = 0; pass < 3 && report.convergedPass < 0; ++pass)
    {
        if (pass > 0)
            for (int32_t u = 0; u < unknownCount; ++u)
                unknowns[u] = start[u];

        const int32_t stepLimit = pass == 0 ? predictedPassSteps : pass == 1 ? restartedPassSteps : lastResortPassSteps;
        if (runNewtonPass (pass, stepLimit, report))
            report.convergedPass = pass;
    }

    if (report.convergedPass >= 0)
        commitSample();
    else
        for (int32_t u = 0; u < unknownCount; ++u) // repeat the previous sample
            unknowns[u] = start[u];

    for (int32_t u = 0; u < unknownCount; ++u)
        previousUnknowns[u] = start[u];

    // The secondary's induced voltage less the drop across its own winding,
    // which the speaker terminals do not see.
    report.speakerVoltage = unknowns[coreVoltage] / turnsRatio - secondaryWindingOhms * unknowns[speakerCurrent];
    return report;
}

void CircuitModel::glideControls()
{
    bool moved = false;
    for (int32_t i = 0; i < glidingControlCount; ++i)
    {
        const auto index = static_cast<size_t> (i);
        const double target = targetControls[index];
        if (! (smoothedControls[index] == target)) // a NaN counts as moved
            moved = true;
        smoothedControls[index] = (smoothedControls[index] - target) * smoothingCoefficient + target;
        if (std::abs (smoothedControls[index] - target) < controlSnapDistance)
            smoothedControls[index] = target;
    }

    // The jack choices switch at once.
    for (size_t i = control::jack1; i <= control::jack2; ++i)
    {
        if (! (smoothedControls[i] == targetControls[i]))
            moved = true;
        smoothedControls[i] = targetControls[i];
    }

    if (moved)
    {
        updatePotentiometers();
        buildLinearMatrix();
    }
}

bool CircuitModel::runNewtonPass (int32_t pass, int32_t stepLimit, SampleReport& report)
{
    // An accepted line-search trial has just evaluated the circuit at the
    // unknowns the next iteration starts from, and nothing the evaluation reads
    // has changed since: its matrix and residual are that iteration's.
    bool evaluatedHere = false;

    for (int32_t i = 0;; ++i)
    {
        if (evaluatedHere)
            ++report.reusedEvaluations;
        else
            evaluateResidualFirst();
        evaluatedHere = false;
        ++report.circuitEvaluations;

        const double norm = largestResidual (residual);
        if (norm < convergedResidual)
            return true;
        if (i == stepLimit || ! std::isfinite (norm))
            return false;

        // Full steps converge fastest near the solution; a pass that has not
        // got there in four steps, and the last-resort pass, damp every step.
        const bool lineSearch = pass == 2 || i >= lineSearchFromStep;
        const double initialNorm = lineSearch ? weightedResidualNorm (residual, eliminationOrder) : 0.0;

        ++report.newtonSteps;
        // The matrix is assembled now from the present linear part, so the
        // factorisation prepared from that part applies.
        completeJacobian();
        const bool solved = useGeneratedSolver && preparedFactors.usable ? solveGeneratedPrepared() : solveLinear();
        if (! solved)
            return false;

        const double stepScale = newtonStepScale();
        if (lineSearch)
        {
            if (! searchAlongStep (stepScale, initialNorm, report))
                return false;
            evaluatedHere = true;
        }
        else
        {
            // Each unknown takes its own change once, so the order is free;
            // unrolled, as the scattered updates are mostly loop overhead.
#pragma GCC unroll 8
            for (int32_t k = 0; k < unknownCount; ++k)
                unknowns[eliminationOrder[k]] -= stepScale * solution[k];
        }
    }
}

// Backtracking along the Newton direction until the weighted residual falls
// by at least a small fraction of what the step promises (Armijo's rule).
bool CircuitModel::searchAlongStep (double stepScale, double initialNorm, SampleReport& report)
{
    double before[unknownCount];
    for (int32_t u = 0; u < unknownCount; ++u)
        before[u] = unknowns[u];

    double scale = stepScale;
    for (int32_t trial = 0; trial < lineSearchTrials; ++trial)
    {
        for (int32_t k = 0; k < unknownCount; ++k)
        {
            const int32_t u = eliminationOrder[k];
            unknowns[u] = before[u] - scale * solution[k];
        }
        evaluateResidualFirst(); // the next iteration completes the Jacobian of an accepted trial
        ++report.circuitEvaluations;

        const double norm = weightedResidualNorm (residual, eliminationOrder);
        if (std::isfinite (norm) && norm <= (1.0 - sufficientDecrease * scale) * initialNorm)
            return true;
        scale *= 0.5;
    }

    for (int32_t u = 0; u < unknownCount; ++u)
        unknowns[u] = before[u];
    return false;
}

double CircuitModel::newtonStepScale() const
{
    const auto step = [this] (int32_t u) { return solution[permutation[u]]; };
    // The nodes' changes are scanned in the step order the solver leaves them
    // in, the branch currents weighted out, rather than gathered node by node.
    static_assert (unknownCount % 4 == 0, "the scan takes four rows at a time");
    const double largestNodeChange = largestWeightedMagnitude (solution, nodeStepWeights, unknownCount);
    return scaleWithinLimits (largestNodeChange, largestGridChange (step), stepNodeLimit, stepGridLimit);
}

// Advances every reactive history to the accepted solution, with the same
// trapezoidal companion coefficients that the circuit equations use.
void CircuitModel::commitSample()
{
    // The companions the equations use, worked out once per rate.
    const auto capacitorCompanion = [this] (int32_t c) { return stepConstants.capacitorCompanions[c]; };
    const double halfStep = stepConstants.halfStep;
    const double speakerCompanion = stepConstants.speakerCompanion;
    const double primaryCompanion = stepConstants.primaryCompanion;

    for (int32_t c = 0; c < capacitorCount; ++c)
    {
        const auto& row = capacitorTable[static_cast<size_t> (c)];
        const double v = nodeVoltage (unknowns, row.nodeA, input1, input2) - nodeVoltage (unknowns, row.nodeB, input1, input2);
        capacitorCurrents[c] = capacitorCompanion (c) * (v - capacitorVoltages[c]) - capacitorCurrents[c];
        capacitorVoltages[c] = v;
    }

    coreFlux += (unknowns[coreVoltage] + previousCoreVoltage) * halfStep;
    previousCoreVoltage = unknowns[coreVoltage];

    speakerInductorHistory = (unknowns[speakerCurrent] - previousSpeakerCurrent) * speakerCompanion - speakerInductorHistory;
    previousSpeakerCurrent = unknowns[speakerCurrent];

    for (int32_t j = 0; j < 2; ++j)
    {
        primaryInductorHistories[j] = (unknowns[primaryCurrentA + j] - previousPrimaryCurrents[j]) * primaryCompanion - primaryInductorHistories[j];
        previousPrimaryCurrents[j] = unknowns[primaryCurrentA + j];
    }
}

} // namespace tovek
