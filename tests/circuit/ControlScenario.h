#pragma once

// The controls in use, as a player moves them over a 1 kHz tone: nine controls
// gliding at once, the brilliance switch, the tremolo and the tuner
// oscillators, a jack change, a 5 V burst that drives the iteration into its
// damped passes and the dense fallback, non-finite input, standby and a
// snapped change. Plain data, so that any build of the model can run it.

#include "CircuitControls.h"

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
    CircuitControls controls;
    bool snap;
};

constexpr double controlScenarioToneHertz = 1000.0;

inline std::vector<ControlSegment> controlScenario()
{
    using Controls = CircuitControls;
    const Controls defaults = defaultControls;
    const auto with = [] (Controls c, std::initializer_list<std::pair<control::Index, double>> changes) {
        for (const auto& [index, value] : changes)
            c[static_cast<std::size_t> (index)] = value;
        return c;
    };
    using namespace control;
    const Controls moved = with (defaults, { { ch1Volume, 0.9 }, { ch1Bass, 0.2 }, { ch1Treble, 0.8 },
                                             { ch2Volume, 0.3 }, { ch2Bass, 0.7 }, { ch2Treble, 0.1 },
                                             { tremSpeed, 0.9 }, { tremIntensity, 0.8 }, { tunerVolume, 0.7 } });
    const Controls bright = with (moved, { { brilliance, 1.0 } });
    const Controls tuner = with (bright, { { tunerOn, 1.0 }, { tunerFrequency, 0.2 }, { jack1, 2.0 } });
    const Controls onStandby = with (tuner, { { brilliance, 0.0 }, { standby, 1.0 }, { ch1Volume, 1.0 } });
    return {
        { "snapped to the defaults, 0.1 V", 8.0, 0.1, defaults, true },
        { "nine controls gliding, 1 V", 20.0, 1.0, moved, false },
        { "brilliance switched on, 1 V", 20.0, 1.0, bright, false },
        { "5 V burst", 12.0, 5.0, bright, false },
        { "tuner on and channel 1 on its second jack, 1 V", 12.0, 1.0, tuner, false },
        { "NaN input", 3.0, std::numeric_limits<double>::quiet_NaN(), tuner, false },
        { "infinite input", 3.0, std::numeric_limits<double>::infinity(), tuner, false },
        { "standby with brilliance off and full volume, 2 V", 12.0, 2.0, onStandby, false },
        { "snapped back to the defaults, 0.5 V", 8.0, 0.5, defaults, true },
    };
}

} // namespace tovek
