#include "CircuitModel.h"
#include "EquationConstants.h"
#include "PentodeLaw.h"
#include "RectifierLaw.h"
#include "TriodeLaw.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

// Kirchhoff's current law at the 84 nodes plus the four branch equations of
// the output transformer and the loudspeaker. F(x) is the residual and J its
// exact derivative (no sign change): the Newton step solves J s = F and
// subtracts s. Reactive elements use trapezoidal companions with step T; their
// histories belong to the last accepted sample and are only read here.
//
// F(u) is residual[permutation[u]] and J(u, w) is
// workValues[positionMap[permutation[u]][permutation[w]]]; the structure has a
// position for every entry stamped below, so nothing is searched.

namespace tovek
{

namespace
{

// Adds a valve's stamp in step coordinates (-1: no unknown). Current i flows
// into terminal i and out through the reference, so the reference row carries
// minus the sum; each derivative with respect to the reference voltage is minus
// the sum of the terminal derivatives.
template <int Count>
void addValveStamp (const int32_t (&steps)[3], int32_t r, const DeviceStamp& stamp,
                    const int32_t (*positionMap)[unknownCount], double* values, double* residual)
{
    for (int i = 0; i < Count; ++i)
    {
        const int32_t a = steps[i];
        if (a >= 0)
            residual[a] += stamp.currents[i];
        if (r >= 0)
            residual[r] -= stamp.currents[i];

        for (int j = 0; j < Count; ++j)
        {
            const int32_t b = steps[j];
            const double d = stamp.derivatives[i][j];
            if (a >= 0 && b >= 0)
                values[positionMap[a][b]] += d;
            if (a >= 0 && r >= 0)
                values[positionMap[a][r]] -= d;
            if (r >= 0 && b >= 0)
                values[positionMap[r][b]] -= d;
            if (r >= 0)
                values[positionMap[r][r]] += d;
        }
    }
}

// The same stamp when the terminals and the reference are distinct unknowns
// (every valve of the amplifier): then the entries it touches are all
// different, so each can be summed in a register, in the order the general form
// adds to it, with bit-identical results and without a chain of dependent
// memory updates on the reference's entries.
template <int Count>
void addValveStampDistinct (const int32_t (&steps)[3], int32_t r, const DeviceStamp& stamp,
                            const int32_t (*positionMap)[unknownCount], double* values, double* residual)
{
    double referenceCurrent = residual[r];
    for (int i = 0; i < Count; ++i)
    {
        residual[steps[i]] += stamp.currents[i];
        referenceCurrent -= stamp.currents[i];
    }
    residual[r] = referenceCurrent;

    const int32_t* const referenceRow = positionMap[r];
    double referenceDiagonal = values[referenceRow[r]];
    double referenceColumns[Count];
    for (int j = 0; j < Count; ++j)
        referenceColumns[j] = values[referenceRow[steps[j]]];

    for (int i = 0; i < Count; ++i)
    {
        const int32_t* const row = positionMap[steps[i]];
        double referenceEntry = values[row[r]];
        for (int j = 0; j < Count; ++j)
        {
            const double d = stamp.derivatives[i][j];
            values[row[steps[j]]] += d;
            referenceEntry -= d;
            referenceColumns[j] -= d;
            referenceDiagonal += d;
        }
        values[row[r]] = referenceEntry;
    }

    for (int j = 0; j < Count; ++j)
        values[referenceRow[steps[j]]] = referenceColumns[j];
    values[referenceRow[r]] = referenceDiagonal;
}

} // namespace

void CircuitModel::buildLinearMatrix()
{
    auto J = [this] (int32_t u, int32_t w) -> double& { return workValues[positionMap[permutation[u]][permutation[w]]]; };
    auto stampPair = [&] (int32_t a, int32_t b, double g) {
        if (a >= 0)
            J (a, a) += g;
        if (a >= 0 && b >= 0)
        {
            J (a, b) -= g;
            J (b, a) -= g;
        }
        if (b >= 0)
            J (b, b) += g;
    };

    const double T = timeStep;
    updateStepConstants(); // every evaluation needs a rebuild after a new time step, so they stay current

    for (int32_t n = 0; n < nonZeroCount; ++n)
        workValues[n] = 0.0;

    for (int k = 0; k < resistorCount; ++k)
        stampPair (resistorTable[k].nodeA, resistorTable[k].nodeB, conductances[k]);

    for (const auto& c : capacitorTable)
        stampPair (c.nodeA, c.nodeB, c.farads * 2.0 / T);

    J (standbyNode, standbyNode) += smoothedControls[control::standby] * switchConductance;
    J (tunerOnNode, tunerOnNode) += (1.0 - smoothedControls[control::tunerOn]) * switchConductance;
    J (brillianceNode, brillianceNode) += smoothedControls[control::brilliance] * switchConductance;

    const int32_t jack1 = tiedJackNode (channel1JackNodes, targetControls[control::jack1]);
    const int32_t jack2 = tiedJackNode (channel2JackNodes, targetControls[control::jack2]);
    J (jack1, jack1) += switchConductance;
    J (jack2, jack2) += switchConductance;

    const double Lp = primaryInductanceTimesTwo / T;

    J (supplyNode, primaryCurrentA) += 1.0;
    J (primaryEndA, primaryCurrentA) -= 1.0;
    J (primaryCurrentA, supplyNode) += 1.0;
    J (primaryCurrentA, primaryEndA) -= 1.0;
    J (primaryCurrentA, primaryCurrentA) -= Lp + primaryHalfResistance;
    J (primaryCurrentA, coreVoltage) -= coreShare;

    J (supplyNode, primaryCurrentB) += 1.0;
    J (primaryEndB, primaryCurrentB) -= 1.0;
    J (primaryCurrentB, supplyNode) += 1.0;
    J (primaryCurrentB, primaryEndB) -= 1.0;
    J (primaryCurrentB, primaryCurrentB) -= Lp + primaryHalfResistance;
    J (primaryCurrentB, coreVoltage) += coreShare;

    J (coreVoltage, speakerCurrent) += inverseTurnsRatio;
    J (coreVoltage, primaryCurrentA) -= coreShare;
    J (coreVoltage, primaryCurrentB) += coreShare;

    J (speakerCurrent, coreVoltage) += inverseTurnsRatio;
    J (speakerCurrent, speakerCurrent) -= speakerInductanceTimesTwo / T + speakerResistance;

    for (int32_t n = 0; n < nonZeroCount; ++n)
        linearValues[n] = workValues[n];

    preparedFactors.usable = false;
    if (useGeneratedSolver)
        prepareGeneratedFactors();
}

void CircuitModel::evaluateCircuit()
{
    // The stored netlist has a straight-line copy of everything below with its
    // positions and companions as constants; it computes the same bits.
    if (useGeneratedSolver)
    {
        evaluateGeneratedCircuit();
        return;
    }

    auto V = [this] (int32_t code) { return nodeVoltage (unknowns, code, input1, input2); };
    auto F = [this] (int32_t u) -> double& { return residual[permutation[u]]; };
    auto J = [this] (int32_t u, int32_t w) -> double& { return workValues[positionMap[permutation[u]][permutation[w]]]; };
    auto pairCurrent = [&] (int32_t a, int32_t b, double i) {
        if (a >= 0)
            F (a) += i;
        if (b >= 0)
            F (b) -= i;
    };

    const double T = timeStep;

    for (int32_t n = 0; n < nonZeroCount; ++n)
        workValues[n] = linearValues[n];
    for (auto& r : residual)
        r = 0.0;

    for (int k = 0; k < resistorCount; ++k)
    {
        const auto& r = resistorTable[k];
        pairCurrent (r.nodeA, r.nodeB, (V (r.nodeA) - V (r.nodeB)) * conductances[k]);
    }

    const double s6 = smoothedControls[control::brilliance];
    const double s7 = smoothedControls[control::standby];
    const double s10 = smoothedControls[control::tunerOn];
    F (standbyNode) += V (standbyNode) * switchConductance * s7;
    F (tunerOnNode) += (1.0 - s10) * (V (tunerOnNode) * switchConductance);
    F (brillianceNode) += V (brillianceNode) * switchConductance * s6;

    const int32_t jack1 = tiedJackNode (channel1JackNodes, targetControls[control::jack1]);
    const int32_t jack2 = tiedJackNode (channel2JackNodes, targetControls[control::jack2]);
    F (jack1) += (V (jack1) - input1) * switchConductance;
    F (jack2) += (V (jack2) - input2) * switchConductance;

    for (int k = 0; k < capacitorCount; ++k)
    {
        const auto& c = capacitorTable[k];
        const double companion = c.farads * 2.0 / T;
        pairCurrent (c.nodeA, c.nodeB, companion * (V (c.nodeA) - V (c.nodeB) - capacitorVoltages[k]) - capacitorCurrents[k]);
    }

    for (const auto& t : triodeTable)
    {
        const double vk = V (t.cathode);
        const DeviceStamp stamp = triodeCurrents (V (t.plate) - vk, V (t.grid) - vk);
        stampDevice (t.plate, t.grid, t.cathode, groundNode, stamp, 2);
    }

    for (int r = 0; r < pentodeCount; ++r)
    {
        const auto& p = pentodeTable[r];
        const double vk = V (p.cathode);
        pentodeStamps[r] = pentodeCurrents (V (p.plate) - vk, V (p.grid) - vk, V (p.screen) - vk, pentodeParameters);
        stampDevice (p.plate, p.grid, p.cathode, p.screen, pentodeStamps[r], 3);
    }

    // Full-wave rectifier: one diode from +v_m and one from -v_m into the centre tap.
    const double mainsVoltage = mainsPeakVoltage * std::sin (mainsPhase);
    double& supplyJacobian = J (supplyNode, supplyNode);
    for (const double source : { mainsVoltage, -mainsVoltage })
    {
        const ValueSlope diode = rectifierCurrent (source - V (supplyNode), rectifierSeriesResistance);
        F (supplyNode) -= diode.value;
        supplyJacobian += diode.slope;
    }

    const double x84 = unknowns[primaryCurrentA];
    const double x85 = unknowns[primaryCurrentB];
    const double x86 = unknowns[coreVoltage];
    const double x87 = unknowns[speakerCurrent];
    const double Lp = primaryInductanceTimesTwo / T;
    const double Ls = speakerInductanceTimesTwo / T;

    F (supplyNode) += x84;
    F (primaryEndA) -= x84;
    F (primaryCurrentA) += V (supplyNode) - V (primaryEndA) - (Lp + primaryHalfResistance) * x84 - x86 * coreShare
                               + Lp * previousPrimaryCurrents[0] + primaryInductorHistories[0];
    F (supplyNode) += x85;
    F (primaryEndB) -= x85;
    F (primaryCurrentB) += V (supplyNode) - V (primaryEndB) - (Lp + primaryHalfResistance) * x85 + x86 * coreShare
                               + Lp * previousPrimaryCurrents[1] + primaryInductorHistories[1];

    // Core: magnetising current (psi/30)(1 + (psi/1.5)^4) of the trapezoidal
    // flux, plus the secondary current referred to the primary, balances half
    // the difference of the two half currents.
    const double psi = coreFlux + (previousCoreVoltage + x86) * (T * 0.5);
    const double u = psi / coreLawKnee;
    const double u4 = (u * u) * (u * u);
    F (coreVoltage) += (1.0 + u4) * (psi / coreLawScale) + x87 / turnsRatio - (x84 - x85) * coreShare;
    J (coreVoltage, coreVoltage) += (u4 * 5.0 + 1.0) / coreLawScale * (T * 0.5);

    F (speakerCurrent) += x86 / turnsRatio - (Ls + speakerResistance) * x87 + Ls * previousSpeakerCurrent
                              + speakerInductorHistory;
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
    auto stepOf = [this] (int32_t code) { return code >= 0 ? permutation[code] : -1; };
    const int32_t steps[3] { stepOf (terminal0), stepOf (terminal1), count > 2 ? stepOf (terminal2) : -1 };
    const int32_t referenceStep = stepOf (reference);

    const bool distinct = referenceStep >= 0 && steps[0] >= 0 && steps[1] >= 0 && steps[0] != steps[1]
                          && steps[0] != referenceStep && steps[1] != referenceStep
                          && (count == 2 || (steps[2] >= 0 && steps[2] != steps[0] && steps[2] != steps[1] && steps[2] != referenceStep));

    if (count == 2)
    {
        if (distinct)
            addValveStampDistinct<2> (steps, referenceStep, stamp, positionMap, workValues, residual);
        else
            addValveStamp<2> (steps, referenceStep, stamp, positionMap, workValues, residual);
    }
    else
    {
        if (distinct)
            addValveStampDistinct<3> (steps, referenceStep, stamp, positionMap, workValues, residual);
        else
            addValveStamp<3> (steps, referenceStep, stamp, positionMap, workValues, residual);
    }
}

} // namespace tovek
