#pragma once

// The controls in use, as a player moves them over a 1 kHz tone: nine controls
// gliding at once, the brilliance switch, the tremolo and the tuner
// oscillators, a jack change, a 5 V burst that drives the iteration into its
// damped passes and the dense fallback, non-finite input, standby and a
// snapped change. Plain data, so that any build of the model can run it.

#include <array>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace tovek
{

// One stretch of the scenario: controls set at its start (snapped or glided
// to), then sineVolts * sin (2 pi 1 kHz t), t counted from the scenario's start.
struct ControlSegment
{
    const char* name;
    double milliseconds;
    double sineVolts;
    std::array<double, 15> controls;
    bool snap;
};

constexpr double controlScenarioToneHertz = 1000.0;

inline std::vector<ControlSegment> controlScenario()
{
    using Controls = std::array<double, 15>;
    const Controls defaults { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0 };
    const auto with = [] (Controls c, std::initializer_list<std::pair<int, double>> changes) {
        for (const auto& [index, value] : changes)
            c[static_cast<std::size_t> (index)] = value;
        return c;
    };
    const Controls moved = with (defaults, { { 0, 0.9 }, { 1, 0.2 }, { 2, 0.8 }, { 3, 0.3 }, { 4, 0.7 }, { 5, 0.1 },
                                             { 8, 0.9 }, { 9, 0.8 }, { 11, 0.7 } });
    const Controls bright = with (moved, { { 6, 1.0 } });
    const Controls tuner = with (bright, { { 10, 1.0 }, { 12, 0.2 }, { 13, 2.0 } });
    const Controls standby = with (tuner, { { 6, 0.0 }, { 7, 1.0 }, { 0, 1.0 } });
    return {
        { "snapped to the defaults, 0.1 V", 8.0, 0.1, defaults, true },
        { "nine controls gliding, 1 V", 20.0, 1.0, moved, false },
        { "brilliance switched on, 1 V", 20.0, 1.0, bright, false },
        { "5 V burst", 12.0, 5.0, bright, false },
        { "tuner on and channel 1 on its second jack, 1 V", 12.0, 1.0, tuner, false },
        { "NaN input", 3.0, std::numeric_limits<double>::quiet_NaN(), tuner, false },
        { "infinite input", 3.0, std::numeric_limits<double>::infinity(), tuner, false },
        { "standby with brilliance off and full volume, 2 V", 12.0, 2.0, standby, false },
        { "snapped back to the defaults, 0.5 V", 8.0, 0.5, defaults, true },
    };
}

} // namespace tovek
