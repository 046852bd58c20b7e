#pragma once

#include "Netlist.h"

#include <array>

namespace tovek
{

// The amplifier's quiescent node voltages (volts), loaded into unknowns 0..83
// on every reset so that the simulation starts warm instead of charging its
// supply capacitors from zero.
extern const std::array<double, nodeCount> operatingPoint;

} // namespace tovek
