#include "NewtonScenario.h"

#include "CircuitModelTestAccess.h"
#include "ControlScenario.h"
#include "MathsFingerprint.h"

#include <cmath>
#include <memory>
#include <sstream>

namespace tovek
{

namespace
{

constexpr double modelRate = 192000.0;
constexpr double pi = 3.141592653589793;

struct ScenarioRun
{
    explicit ScenarioRun (double rate = modelRate)
    {
        model->setControls (defaultControls, true);
        model->setSampleRate (rate);
    }

    void begin (const std::string& name) { record.segments.push_back ({ name, record.samples.size() }); }

    void step (double input)
    {
        const auto report = access.advanceSample (input, input);
        record.samples.push_back ({ report.newtonSteps, report.circuitEvaluations, report.convergedPass, report.speakerVoltage });
    }

    // A sine that starts at full amplitude, from the current sample on.
    void tone (int count, double amplitude, double frequency)
    {
        for (int n = 0; n < count; ++n)
            step (amplitude * std::sin (2.0 * pi * frequency * n / modelRate + 1.0));
    }

    std::unique_ptr<CircuitModel> model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access { *model };
    ScenarioRecord record;
};

} // namespace

std::string ScenarioRecord::segmentOf (std::size_t sample) const
{
    std::string name;
    for (const auto& segment : segments)
        if (segment.firstSample <= sample)
            name = segment.name;
    return name;
}

ScenarioRecord runNewtonScenario()
{
    ScenarioRun run;
    auto controls = defaultControls;

    run.begin ("rest");
    run.tone (100, 0.0, 440.0);

    // The first gliding sample of the brilliance switch grounds the phase
    // inverter's cathode capacitor: the power valves' grids swing so far that
    // passes 0 and 1 run out of steps and the last-resort pass needs hundreds.
    run.begin ("brilliance switched on under a quiet tone");
    controls[control::brilliance] = 1.0;
    run.model->setControls (controls, false);
    run.tone (200, 0.1, 440.0);

    run.begin ("volume, treble and tremolo gliding");
    controls[control::ch1Volume] = 1.0;
    controls[control::ch1Treble] = 0.9;
    controls[control::tremSpeed] = 0.9;
    controls[control::tremIntensity] = 1.0;
    run.model->setControls (controls, false);
    run.tone (400, 0.1, 440.0);

    // Drives every stage into grid current and cut-off: predictor and step
    // limits, restarts and backtracking line searches.
    run.begin ("5 V burst");
    run.tone (250, 5.0, 1000.0);

    // Samples no pass can solve, each followed by the recovery. At 10 MV the
    // input tie must move its jack node by 1e7 V at no more than 100 V per
    // step: every pass exhausts its budget. At 1e140 V a limited step lowers
    // the weighted norm by less than a double resolves, so the line search
    // accepts only because the decrease test includes equality. At 1e150 V
    // the weighted norm overflows, so every line search is exhausted and
    // restores the unknowns it started from.
    for (const double unsolvable : { 1e7, 1e140, 1e150 })
    {
        std::ostringstream name;
        name << "unsolvable input " << unsolvable << " V and recovery";
        run.begin (name.str());
        run.step (unsolvable);
        run.tone (60, 1.0, 440.0);
    }

    run.begin ("tone after the failures");
    run.tone (100, 1.0, 440.0);

    // Bursts from a fresh preparation, as the processor makes one: they drive
    // the power stage so hard that many steps backtrack, and on a few trials
    // the balance of node and branch rows in the weighted norm, or a decrease
    // only a little above the sufficient-decrease bound, decides whether the
    // trial is taken.
    auto driven = defaultControls;
    driven[control::ch1Volume] = 1.0;
    driven[control::ch1Treble] = 0.9;
    driven[control::brilliance] = 1.0;
    driven[control::tremSpeed] = 0.9;
    driven[control::tremIntensity] = 1.0;
    struct Burst { const char* name; int samples; double amplitude; double frequency; };
    for (const Burst burst : { Burst { "6 V at 1.3 kHz", 400, 6.0, 1300.0 }, Burst { "6 V at 1.7 kHz", 260, 6.0, 1700.0 } })
    {
        run.begin (std::string ("prepared anew with brilliance, full volume and tremolo; ") + burst.name);
        run.model->setControls (driven, true);
        run.model->setSampleRate (modelRate);
        run.tone (burst.samples, burst.amplitude, burst.frequency);
    }

    return run.record;
}

ScenarioRecord runControlScenario (double rate)
{
    ScenarioRun run (rate);
    std::size_t time = 0;
    for (const auto& segment : controlScenario())
    {
        run.begin (segment.name);
        run.model->setControls (segment.controls, segment.snap);
        const auto count = static_cast<std::size_t> (segment.milliseconds * rate / 1000.0);
        for (std::size_t n = 0; n < count; ++n, ++time)
            run.step (segment.sineVolts * std::sin (2.0 * pi * controlScenarioToneHertz * double (time) / rate));
    }
    return run.record;
}

uint64_t digestOf (const std::vector<ScenarioSample>& samples)
{
    uint64_t digest = digestBytes (nullptr, 0);
    for (const auto& s : samples)
    {
        const int32_t counts[3] { s.newtonSteps, s.circuitEvaluations, s.convergedPass };
        digest = digestBytes (counts, sizeof counts, digest);
        digest = digestBytes (&s.speakerVoltage, sizeof s.speakerVoltage, digest);
    }
    return digest;
}

} // namespace tovek
