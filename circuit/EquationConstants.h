#pragma once

// The constants of the element equations (ElementEquations.h) and the jack
// choice, read by the general assembly (Equations.cpp) and by the unrolled one
// that the build writes for the stored netlist, so that both compute with the
// very same doubles.

#include "Netlist.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tovek
{

constexpr double switchConductance = 100.0; // siemens; also the jack ties
constexpr double mainsPeakVoltage = 420.7893062617983;
constexpr double primaryHalfResistance = 100.0;
constexpr double primaryInductanceTimesTwo = 0.01;   // 2 L of each 0.005 H half
constexpr double speakerInductanceTimesTwo = 0.001;  // 2 L of 0.0005 H
constexpr double loudspeakerOhms = 8.0;
constexpr double secondaryWindingOhms = 0.15;
constexpr double speakerResistance = loudspeakerOhms + secondaryWindingOhms; // the secondary loop, 8.15 ohm
constexpr double turnsRatio = 28.7228132327;
constexpr double inverseTurnsRatio = 0.034815531191127624; // nearest double to 1 / turnsRatio
constexpr double coreShare = 0.5;                          // half the core voltage across each primary half
constexpr double coreLawScale = 30.0;                      // volt-seconds per ampere of the linear term
constexpr double coreLawKnee = 1.5;                        // volt-seconds where saturation sets in

// The voltage of a node code: a node's unknown, an input source's voltage, or
// ground.
inline double nodeVoltage (const double* unknowns, int32_t code, double input1, double input2)
{
    if (code >= 0)
        return unknowns[code];
    if (code == inputSource1)
        return input1;
    if (code == inputSource2)
        return input2;
    return 0.0;
}

// Which of a channel's three jacks its input source is tied to (0, 1 or 2):
// the target rounded half up, limited to the choices 1..3.
inline std::size_t jackChoiceIndex (double target)
{
    double choice = std::trunc (target + 0.5);
    if (! (choice >= 1.0))
        choice = 1.0;
    if (choice > 3.0)
        choice = 3.0;
    return static_cast<std::size_t> (choice) - 1;
}

inline int32_t tiedJackNode (const std::array<int32_t, 3>& jackNodes, double target)
{
    return jackNodes[jackChoiceIndex (target)];
}

} // namespace tovek
