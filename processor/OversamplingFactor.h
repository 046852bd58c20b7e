#pragma once

// The circuit runs at four times the host's rate: the oversampler's two
// half-band stages each double it, on the way up and again on the way down.

namespace tovek
{
constexpr int oversamplingStages = 2;
constexpr int oversamplingFactor = 1 << oversamplingStages;
} // namespace tovek
