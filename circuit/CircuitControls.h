#pragma once

// The controls the processor hands to the circuit model, each named once here
// and by these names everywhere else: the netlist's potentiometer rows, the
// switch and jack stamps, the glide, the processor's parameters and the tests.

#include <array>

namespace tovek
{

// Where each control sits in CircuitControls.
namespace control
{
enum Index : int
{
    ch1Volume,
    ch1Bass,
    ch1Treble,
    ch2Volume,
    ch2Bass,
    ch2Treble,
    brilliance,
    standby,
    tremSpeed,
    tremIntensity,
    tunerOn,
    tunerVolume,
    tunerFrequency,
    jack1,
    jack2,
};
} // namespace control

constexpr int controlCount = control::jack2 + 1;

// The knobs and switches come first and glide; the two jacks, which hold a
// choice and switch at once, close the list.
constexpr int glidingControlCount = control::jack1;

// Knobs 0..1, switches 0 or 1, jacks 1, 2 or 3.
using CircuitControls = std::array<double, controlCount>;

// In the order of control::Index: the six channel knobs at mid-travel, the
// switches off, the tremolo at mid speed with no depth, the tuner off at mid
// volume and pitch, both channels on jack 1.
constexpr CircuitControls defaultControls { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0 };

} // namespace tovek
