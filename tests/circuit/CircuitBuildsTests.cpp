// The two builds of the model (CircuitModelForCore.h) give every output bit
// alike: the x86-64 build and, where this processor runs it, the x86-64-v3
// build, run side by side over the controls in use at each stored host rate.
// (Each build's copy of the circuit tests compares it with the stored runs.)

#include "CircuitModelForCore.h"
#include "ControlScenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>

namespace tovek
{
namespace
{

constexpr double modelRates[] { 176400.0, 192000.0, 384000.0 };

TEST (CircuitBuilds, TheBaselineBuildRunsEverywhereAndAnUnavailableOneFallsBackToIt)
{
    EXPECT_TRUE (runsCircuitBuild (CircuitBuild::x86_64));
    EXPECT_EQ (CircuitModelForCore (CircuitBuild::x86_64).build(), CircuitBuild::x86_64);
    EXPECT_NE (CircuitModelForCore (CircuitBuild::x86_64).x86_64Model(), nullptr);

    const bool v3Runs = runsCircuitBuild (CircuitBuild::x86_64_v3);
    const CircuitModelForCore v3 (CircuitBuild::x86_64_v3);
    EXPECT_EQ (v3.build(), v3Runs ? CircuitBuild::x86_64_v3 : CircuitBuild::x86_64);
    EXPECT_EQ (v3.x86_64Model() == nullptr, v3Runs);
    EXPECT_EQ (fastestCircuitBuild(), v3Runs ? CircuitBuild::x86_64_v3 : CircuitBuild::x86_64);
}

TEST (CircuitBuilds, BothBuildsGiveEveryOutputBitAlikeWithTheControlsInUse)
{
    if (! runsCircuitBuild (CircuitBuild::x86_64_v3))
        GTEST_SKIP() << "this processor does not run the x86-64-v3 build";

    for (const double rate : modelRates)
    {
        CircuitModelForCore baseline (CircuitBuild::x86_64);
        CircuitModelForCore v3 (CircuitBuild::x86_64_v3);
        for (auto* model : { &baseline, &v3 })
        {
            model->setControls (defaultControls, true);
            model->setSampleRate (rate);
        }

        int mismatches = 0;
        std::size_t time = 0, compared = 0;
        for (const auto& segment : controlScenario())
        {
            baseline.setControls (segment.controls, segment.snap);
            v3.setControls (segment.controls, segment.snap);
            const auto count = static_cast<std::size_t> (segment.milliseconds * rate / 1000.0);
            for (std::size_t n = 0; n < count; ++n, ++time)
            {
                const double input = segment.sineVolts * std::sin (2.0 * 3.141592653589793 * controlScenarioToneHertz * double (time) / rate);
                const double expected = baseline.processSample (input, input);
                const double actual = v3.processSample (input, input);
                ++compared;
                if (std::memcmp (&expected, &actual, sizeof expected) != 0 && ++mismatches <= 5)
                    ADD_FAILURE() << rate << " Hz, " << segment.name << ", sample " << time << ": x86-64-v3 "
                                  << std::setprecision (17) << actual << " V, x86-64 " << expected << " V";
            }
        }
        EXPECT_EQ (mismatches, 0) << "of " << compared << " samples at " << rate << " Hz";
    }
}

} // namespace
} // namespace tovek
