#pragma once

// Quintic Hermite tables of the triode's two soft power laws, one row per
// 1/512 V. Row i holds c0..c5 of P(o) = c0 + c1 o + ... + c5 o^5 with
// o = (v - v_i) * 512, matching the analytic law and its first two derivatives
// at both ends of the step.

#include <array>

namespace tovek
{

using LawTableRow = std::array<double, 6>;

constexpr int plateLawRows = 4608; // -3 V to 6 V
constexpr int gridLawRows = 2560;  // -2 V to 3 V
constexpr double plateLawFirstVoltage = -3.0;
constexpr double gridLawFirstVoltage = -2.0;
constexpr double lawTableStepsPerVolt = 512.0;
constexpr double plateLawLastVoltage = plateLawFirstVoltage + plateLawRows / lawTableStepsPerVolt; // 6 V, exactly
constexpr double gridLawLastVoltage = gridLawFirstVoltage + gridLawRows / lawTableStepsPerVolt;    // 3 V, exactly

extern const std::array<LawTableRow, plateLawRows>& plateLawTable;
extern const std::array<LawTableRow, gridLawRows>& gridLawTable;

} // namespace tovek
