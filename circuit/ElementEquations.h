#pragma once

// The equations of every element of the amplifier, each written once, here:
// Kirchhoff's current law at the 84 nodes plus the four branch equations of
// the output transformer and the loudspeaker. F(x) is the residual and J its
// exact derivative (no sign change): the Newton step solves J s = F and
// subtracts s. Reactive elements use trapezoidal companions; their histories
// belong to the last accepted sample and are only read here.
//
// Each element is a function template over an assembly `a`, which says what
// its numbers are and where its terms go:
//   - Equations.cpp runs them with doubles, adding to the model's residual and
//     Jacobian (the general form, over the netlist tables);
//   - generator/WriteEquations.cpp runs them with expressions, each
//     arithmetic operation writing its C++ text, so that every term becomes a
//     line of the unrolled assembly (the generated form, for the stored
//     netlist).
// Both forms therefore make the same floating-point operations in the same
// order on every entry, and agree bit for bit.
//
// What an assembly provides (its values are doubles or expressions):
//   V (code)                          the voltage of a node code
//   constant (name, value)            a named constant of EquationConstants.h
//   local (name, v), temporary (name, v)   a value held for the lines below
//   conductance (k), capacitorCompanion (k), ..., halfStep ()
//                                     the model's numbers: its controls, the
//                                     chosen jacks, histories, per-step constants
//   triodeLaw, pentodeLaw, rectifierLaw with current, derivative, value, slope
//                                     the device laws and their results
//   coreSaturation (u4)               a value the Jacobian reads again
//   addToRow (u, v), subtractFromRow (u, v)              F(u) += v, F(u) -= v
//   addToEntry (u, w, v), subtractFromEntry (u, w, v)    J(u, w) += v, -= v
//   begin (element, k), end (element)  around each element (the generator's
//                                     comments and blocks)
// A row or entry is only named where its codes have unknowns.

#include "CircuitControls.h"
#include "EquationConstants.h"
#include "Netlist.h"

#include <cstddef>
#include <cstdint>

namespace tovek::elements
{

enum class Element
{
    resistor,
    switches,
    jackTies,
    capacitor,
    triode,
    pentode,
    rectifier,
    outputTransformer,
};

// A current i from node a to node b: into a's row, out of b's.
template <typename A, typename Value>
void pairCurrent (A& a, int32_t nodeA, int32_t nodeB, const Value& i)
{
    if (nodeA >= 0)
        a.addToRow (nodeA, i);
    if (nodeB >= 0)
        a.subtractFromRow (nodeB, i);
}

// A conductance g between nodes a and b.
template <typename A, typename Value>
void pairConductance (A& a, int32_t nodeA, int32_t nodeB, const Value& g)
{
    if (nodeA >= 0)
        a.addToEntry (nodeA, nodeA, g);
    if (nodeA >= 0 && nodeB >= 0)
    {
        a.subtractFromEntry (nodeA, nodeB, g);
        a.subtractFromEntry (nodeB, nodeA, g);
    }
    if (nodeB >= 0)
        a.addToEntry (nodeB, nodeB, g);
}

// Resistor row k: conductance g_k (Controls.cpp) between its two nodes.
template <typename A>
void resistorConductance (A& a, int k)
{
    const ResistorEntry& row = resistorTable[static_cast<std::size_t> (k)];
    pairConductance (a, row.nodeA, row.nodeB, a.conductance (k));
}

template <typename A>
void resistorCurrent (A& a, int k)
{
    const ResistorEntry& row = resistorTable[static_cast<std::size_t> (k)];
    const auto current = a.temporary ("current", (a.V (row.nodeA) - a.V (row.nodeB)) * a.conductance (k));
    pairCurrent (a, row.nodeA, row.nodeB, current);
}

// Capacitor row k: trapezoidal companion 2 C / T beside the current source
// of its history.
template <typename A>
void capacitorConductance (A& a, int k)
{
    const CapacitorEntry& row = capacitorTable[static_cast<std::size_t> (k)];
    pairConductance (a, row.nodeA, row.nodeB, a.capacitorCompanion (k));
}

template <typename A>
void capacitorCurrent (A& a, int k)
{
    const CapacitorEntry& row = capacitorTable[static_cast<std::size_t> (k)];
    const auto companion = a.temporary ("companion", a.capacitorCompanion (k));
    const auto current = a.temporary ("current", companion * (a.V (row.nodeA) - a.V (row.nodeB) - a.capacitorVoltage (k))
                                                     - a.capacitorCurrent (k));
    pairCurrent (a, row.nodeA, row.nodeB, current);
}

// The three switches, each a conductance to ground that its control fades
// in (standby, brilliance) or out (the tuner's on switch).
template <typename A>
void switchConductances (A& a)
{
    const auto g = a.constant ("switchConductance", switchConductance);
    a.addToEntry (standbyNode, standbyNode, a.control (control::standby) * g);
    a.addToEntry (tunerOnNode, tunerOnNode, (1.0 - a.control (control::tunerOn)) * g);
    a.addToEntry (brillianceNode, brillianceNode, a.control (control::brilliance) * g);
}

template <typename A>
void switchCurrents (A& a)
{
    const auto s6 = a.local ("s6", a.control (control::brilliance));
    const auto s7 = a.local ("s7", a.control (control::standby));
    const auto s10 = a.local ("s10", a.control (control::tunerOn));
    const auto g = a.constant ("switchConductance", switchConductance);
    a.addToRow (standbyNode, a.V (standbyNode) * g * s7);
    a.addToRow (tunerOnNode, (1.0 - s10) * (a.V (tunerOnNode) * g));
    a.addToRow (brillianceNode, a.V (brillianceNode) * g * s6);
}

// Each channel's chosen jack node, tied to its input source by the switch
// conductance. The choice is made at run time, so the assembly names the node.
template <typename A>
void jackConductances (A& a)
{
    const auto jacks = a.tiedJacks();
    const auto g = a.constant ("switchConductance", switchConductance);
    a.addToEntry (jacks[0], jacks[0], g);
    a.addToEntry (jacks[1], jacks[1], g);
}

template <typename A>
void jackCurrents (A& a)
{
    const auto jacks = a.tiedJacks();
    const auto g = a.constant ("switchConductance", switchConductance);
    a.addToRow (jacks[0], (a.V (jacks[0]) - a.V (inputSource1)) * g);
    a.addToRow (jacks[1], (a.V (jacks[1]) - a.V (inputSource2)) * g);
}

// A valve's stamp. Current i flows into terminal i and out through the
// reference, so the reference row carries minus the sum; each derivative with
// respect to the reference voltage is minus the sum of the terminal
// derivatives.
template <typename A, typename Stamp>
void valveStamp (A& a, const Stamp& stamp, const int32_t (&terminals)[3], int32_t reference, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const int32_t n = terminals[i];
        const auto current = a.current (stamp, i);
        if (n >= 0)
            a.addToRow (n, current);
        if (reference >= 0)
            a.subtractFromRow (reference, current);

        for (int j = 0; j < count; ++j)
        {
            const int32_t m = terminals[j];
            const auto d = a.derivative (stamp, i, j);
            if (n >= 0 && m >= 0)
                a.addToEntry (n, m, d);
            if (n >= 0 && reference >= 0)
                a.subtractFromEntry (n, reference, d);
            if (reference >= 0 && m >= 0)
                a.subtractFromEntry (reference, m, d);
            if (reference >= 0)
                a.addToEntry (reference, reference, d);
        }
    }
}

// Triode row k: plate and grid currents (TriodeLaw.h), out through the cathode.
template <typename A>
void triode (A& a, int k)
{
    const TriodeEntry& row = triodeTable[static_cast<std::size_t> (k)];
    const auto vk = a.local ("vk", a.V (row.cathode));
    const auto stamp = a.triodeLaw (k, a.V (row.plate) - vk, a.V (row.grid) - vk);
    valveStamp (a, stamp, { row.plate, row.grid, groundNode }, row.cathode, 2);
}

// Pentode row k: plate, control-grid and screen currents (PentodeLaw.h), out
// through the cathode. The model keeps the stamp for the Newton step.
template <typename A>
void pentode (A& a, int k)
{
    const PentodeEntry& row = pentodeTable[static_cast<std::size_t> (k)];
    const auto vk = a.V (row.cathode);
    const auto& stamp = a.pentodeLaw (k, a.V (row.plate) - vk, a.V (row.grid) - vk, a.V (row.screen) - vk);
    valveStamp (a, stamp, { row.plate, row.grid, row.screen }, row.cathode, 3);
}

// Full-wave rectifier (RectifierLaw.h): one diode from +v_m and one from
// -v_m into the centre tap.
template <typename A>
void rectifier (A& a)
{
    const auto mainsVoltage = a.local ("mainsVoltage", a.constant ("mainsPeakVoltage", mainsPeakVoltage) * a.sin (a.mainsPhase()));
    const auto positive = a.rectifierLaw (0, mainsVoltage - a.V (supplyNode));
    a.subtractFromRow (supplyNode, a.value (positive));
    a.addToEntry (supplyNode, supplyNode, a.slope (positive));
    const auto negative = a.rectifierLaw (1, -mainsVoltage - a.V (supplyNode));
    a.subtractFromRow (supplyNode, a.value (negative));
    a.addToEntry (supplyNode, supplyNode, a.slope (negative));
}

// Output transformer and loudspeaker. Each primary half (0.005 H and
// primaryHalfResistance) runs from the centre tap to its plate and sees half
// the core voltage; the secondary's loop (0.0005 H, the loudspeaker and the
// winding) sees the core voltage over the turns ratio.
// The core's magnetising current (psi / 30)(1 + (psi / 1.5)^4) of the
// trapezoidal flux, plus the secondary current referred to the primary,
// balances half the difference of the two half currents.
template <typename A>
void outputTransformerCoefficients (A& a)
{
    const auto share = a.constant ("coreShare", coreShare);
    const auto inverseTurns = a.constant ("inverseTurnsRatio", inverseTurnsRatio);

    a.addToEntry (supplyNode, primaryCurrentA, 1.0);
    a.subtractFromEntry (primaryEndA, primaryCurrentA, 1.0);
    a.addToEntry (primaryCurrentA, supplyNode, 1.0);
    a.subtractFromEntry (primaryCurrentA, primaryEndA, 1.0);
    a.subtractFromEntry (primaryCurrentA, primaryCurrentA, a.primaryLoop());
    a.subtractFromEntry (primaryCurrentA, coreVoltage, share);

    a.addToEntry (supplyNode, primaryCurrentB, 1.0);
    a.subtractFromEntry (primaryEndB, primaryCurrentB, 1.0);
    a.addToEntry (primaryCurrentB, supplyNode, 1.0);
    a.subtractFromEntry (primaryCurrentB, primaryEndB, 1.0);
    a.subtractFromEntry (primaryCurrentB, primaryCurrentB, a.primaryLoop());
    a.addToEntry (primaryCurrentB, coreVoltage, share);

    a.addToEntry (coreVoltage, speakerCurrent, inverseTurns);
    a.subtractFromEntry (coreVoltage, primaryCurrentA, share);
    a.addToEntry (coreVoltage, primaryCurrentB, share);

    a.addToEntry (speakerCurrent, coreVoltage, inverseTurns);
    a.subtractFromEntry (speakerCurrent, speakerCurrent, a.speakerLoop());
}

template <typename A>
void outputTransformer (A& a)
{
    const auto share = a.constant ("coreShare", coreShare);
    const auto turns = a.constant ("turnsRatio", turnsRatio);
    const auto scale = a.constant ("coreLawScale", coreLawScale);

    const auto x84 = a.local ("x84", a.V (primaryCurrentA));
    const auto x85 = a.local ("x85", a.V (primaryCurrentB));
    const auto x86 = a.local ("x86", a.V (coreVoltage));
    const auto x87 = a.local ("x87", a.V (speakerCurrent));
    const auto Lp = a.local ("Lp", a.primaryCompanion());
    const auto Ls = a.local ("Ls", a.speakerCompanion());

    a.addToRow (supplyNode, x84);
    a.subtractFromRow (primaryEndA, x84);
    a.addToRow (primaryCurrentA, a.V (supplyNode) - a.V (primaryEndA) - a.primaryLoop() * x84 - x86 * share
                                     + Lp * a.previousPrimaryCurrent (0) + a.primaryInductorHistory (0));
    a.addToRow (supplyNode, x85);
    a.subtractFromRow (primaryEndB, x85);
    a.addToRow (primaryCurrentB, a.V (supplyNode) - a.V (primaryEndB) - a.primaryLoop() * x85 + x86 * share
                                     + Lp * a.previousPrimaryCurrent (1) + a.primaryInductorHistory (1));

    const auto psi = a.local ("psi", a.coreFlux() + (a.previousCoreVoltage() + x86) * a.halfStep());
    const auto u = a.local ("u", psi / a.constant ("coreLawKnee", coreLawKnee));
    const auto u4 = a.local ("u4", (u * u) * (u * u));
    a.addToRow (coreVoltage, (1.0 + u4) * (psi / scale) + x87 / turns - (x84 - x85) * share);
    const auto saturation = a.coreSaturation (u4);
    a.addToEntry (coreVoltage, coreVoltage, (saturation * 5.0 + 1.0) / scale * a.halfStep());

    a.addToRow (speakerCurrent, x86 / turns - a.speakerLoop() * x87 + Ls * a.previousSpeakerCurrent() + a.speakerInductorHistory());
}

// The part of the Jacobian that depends only on the controls and the time
// step, in this order of additions.
template <typename A>
void assembleLinearMatrix (A& a)
{
    for (int k = 0; k < resistorCount; ++k)
        resistorConductance (a, k);
    for (int k = 0; k < capacitorCount; ++k)
        capacitorConductance (a, k);
    switchConductances (a);
    jackConductances (a);
    outputTransformerCoefficients (a);
}

// The residual and the rest of the Jacobian, added to the linear part, in
// this order of additions.
template <typename A>
void assembleCircuit (A& a)
{
    for (int k = 0; k < resistorCount; ++k)
    {
        a.begin (Element::resistor, k);
        resistorCurrent (a, k);
    }
    a.begin (Element::switches, 0);
    switchCurrents (a);
    a.begin (Element::jackTies, 0);
    jackCurrents (a);
    for (int k = 0; k < capacitorCount; ++k)
    {
        a.begin (Element::capacitor, k);
        capacitorCurrent (a, k);
    }
    for (int k = 0; k < triodeCount; ++k)
    {
        a.begin (Element::triode, k);
        triode (a, k);
        a.end (Element::triode);
    }
    for (int k = 0; k < pentodeCount; ++k)
    {
        a.begin (Element::pentode, k);
        pentode (a, k);
        a.end (Element::pentode);
    }
    a.begin (Element::rectifier, 0);
    rectifier (a);
    a.begin (Element::outputTransformer, 0);
    outputTransformer (a);
}

} // namespace tovek::elements
