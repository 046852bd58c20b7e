// The whole amplifier at 192000 Hz, driven as the processor drives it (the same
// source on both channels), measured at the speaker. Each case runs a scenario,
// often against a reference scenario, and asserts a measured quantity: a tone
// level, a ratio of levels, a pitch, a tremolo depth or rate, or how far two
// outputs differ. Every run must stay finite and converge on every sample.
//
// Levels measured on this model with default controls and a 0.1 V, 440 Hz
// source: about 1.95 V of 440 Hz at the speaker, second harmonic 3.7 %, 120 Hz
// supply ripple 1.7 mV. The supply starts at its operating point, so tones
// settle within a fraction of a second; the two oscillators start from a small
// kick and need about 0.3 s (tuner) and up to 3 s (tremolo) to reach full swing.

#include "CircuitDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace tovek
{
namespace
{

constexpr double rate = 192000.0;

using namespace control;
using Control = control::Index;

struct Scenario
{
    std::vector<std::pair<Control, double>> controls; // changes from the defaults
    double toneVolts = 0.0;                           // peak of each source tone
    std::vector<double> toneHertz;                    // none: silence
    double settleSeconds = 0.5;
    double measureSeconds = 1.0;
};

struct Measured
{
    std::vector<double> output; // the measured stretch after settling
    NewtonCounters counters;    // over the whole run
};

Measured runScenario (const Scenario& s)
{
    auto controls = defaultControls;
    for (const auto& [index, value] : s.controls)
        controls[static_cast<size_t> (index)] = value;
    CircuitDriver driver (rate, controls);

    const size_t total = driver.samplesFor (s.settleSeconds + s.measureSeconds);
    std::vector<double> source (total, 0.0);
    for (const double f : s.toneHertz)
    {
        const auto tone = sineWave (s.toneVolts, f, rate, total);
        for (size_t n = 0; n < total; ++n)
            source[n] += tone[n];
    }
    const auto output = driver.run (source);
    return { tail (output, driver.samplesFor (s.measureSeconds)), driver.counters() };
}

enum class Quantity
{
    toneLevel,        // peak volts at `hertz`
    tonePurity,       // share of the output's AC power in the tone at `hertz`
    peakLevel,        // largest |speaker voltage|
    newtonSteps,      // mean linear solves per sample
    pitch,            // the strongest frequency between 100 and 1000 Hz
    pitchWander,      // relative pitch change between the two halves of the stretch
    levelWander,      // relative level change of that pitch between the halves
    tremoloDepth,     // (max - min) / (max + min) of the envelope of the tone at `hertz`
    tremoloRate,      // the envelope's strongest frequency, 1 to 20 Hz
    difference,       // largest |output - reference| over the reference's largest |value|
    referenceToneLeft // level near the reference's pitch, over the reference's level there
};

struct AmplifierCase
{
    const char* name;
    Scenario scenario;
    std::optional<Scenario> reference; // with a reference, the quantity is the ratio of the two
    Quantity quantity;
    double hertz;
    double low;
    double high;
};

std::ostream& operator<< (std::ostream& out, const AmplifierCase& c) { return out << c.name; }

std::vector<double> half (const std::vector<double>& x, bool second)
{
    const auto middle = x.begin() + static_cast<std::ptrdiff_t> (x.size() / 2);
    return second ? std::vector<double> (middle, x.end()) : std::vector<double> (x.begin(), middle);
}

double pitchOf (const std::vector<double>& x) { return dominantFrequency (x, rate, 100.0, 1000.0); }

// The tone level within a few hertz of `hertz`: a pitch that shifts slightly
// with loading is still found.
double levelNear (const std::vector<double>& x, double hertz)
{
    double level = 0.0;
    for (double f = hertz - 2.0; f <= hertz + 2.0; f += 0.25)
        level = std::max (level, toneAmplitude (x, f, rate));
    return level;
}

std::vector<double> envelopeOf (const std::vector<double>& x, double hertz)
{
    return toneEnvelope (x, hertz, rate, 0.02, 0.01); // 100 envelope samples per second
}

double measure (Quantity q, const Measured& run, double hertz)
{
    const auto& y = run.output;
    switch (q)
    {
        case Quantity::toneLevel: return toneAmplitude (y, hertz, rate);
        case Quantity::tonePurity:
        {
            double mean = 0.0;
            for (const double v : y)
                mean += v;
            mean /= double (y.size());
            double power = 0.0;
            for (const double v : y)
                power += (v - mean) * (v - mean);
            power /= double (y.size());
            const double a = toneAmplitude (y, hertz, rate);
            return a * a * 0.5 / power;
        }
        case Quantity::peakLevel: return largestMagnitude (y);
        case Quantity::newtonSteps: return run.counters.stepsPerSample();
        case Quantity::pitch: return pitchOf (y);
        case Quantity::pitchWander:
        {
            const double first = pitchOf (half (y, false));
            return std::abs (pitchOf (half (y, true)) - first) / first;
        }
        case Quantity::levelWander:
        {
            const double p = pitchOf (y);
            const double first = toneAmplitude (half (y, false), p, rate);
            return std::abs (toneAmplitude (half (y, true), p, rate) - first) / first;
        }
        case Quantity::tremoloDepth:
        {
            const auto e = envelopeOf (y, hertz);
            const auto [low, high] = std::minmax_element (e.begin(), e.end());
            return (*high - *low) / (*high + *low);
        }
        case Quantity::tremoloRate:
        {
            auto e = envelopeOf (y, hertz);
            double mean = 0.0;
            for (const double v : e)
                mean += v;
            mean /= double (e.size());
            for (double& v : e)
                v -= mean;
            return dominantFrequency (e, 100.0, 1.0, 20.0);
        }
        case Quantity::difference:
        case Quantity::referenceToneLeft: break; // need the reference itself
    }
    return 0.0;
}

class Amplifier : public ::testing::TestWithParam<AmplifierCase>
{
};

TEST_P (Amplifier, MeasuresAsThePhysicsExpects)
{
    const auto& c = GetParam();
    const Measured run = runScenario (c.scenario);
    ASSERT_TRUE (allFinite (run.output));
    EXPECT_EQ (run.counters.failedSamples, 0);

    double value = 0.0;
    if (! c.reference)
        value = measure (c.quantity, run, c.hertz);
    else
    {
        const Measured reference = runScenario (*c.reference);
        ASSERT_TRUE (allFinite (reference.output));
        EXPECT_EQ (reference.counters.failedSamples, 0);

        if (c.quantity == Quantity::difference)
        {
            double largest = 0.0;
            for (size_t n = 0; n < run.output.size(); ++n)
                largest = std::max (largest, std::abs (run.output[n] - reference.output[n]));
            value = largest / largestMagnitude (reference.output);
        }
        else if (c.quantity == Quantity::referenceToneLeft)
        {
            const double p = pitchOf (reference.output);
            value = levelNear (run.output, p) / levelNear (reference.output, p);
        }
        else
            value = measure (c.quantity, run, c.hertz) / measure (c.quantity, reference, c.hertz);
    }

    RecordProperty ("measured", std::to_string (value));
    EXPECT_GE (value, c.low) << c.name;
    EXPECT_LE (value, c.high) << c.name;
}

const Scenario tone440 { {}, 0.1, { 440.0 } };

Scenario with (Scenario s, std::vector<std::pair<Control, double>> controls)
{
    s.controls.insert (s.controls.end(), controls.begin(), controls.end());
    return s;
}

// Three small tones, low, middle and high, kept small so that the stages stay
// linear and the tone controls alone shape the response.
const Scenario threeTones { {}, 0.02, { 100.0, 1000.0, 4000.0 } };

// The tremolo oscillator needs up to 3 s to reach full swing at tremSpeed 1.
Scenario tremolo (double speed)
{
    return Scenario { { { tremIntensity, 1.0 }, { tremSpeed, speed } }, 0.1, { 440.0 }, 3.0, 1.5 };
}

Scenario tuner (double on, double volume, double frequency)
{
    return Scenario { { { tunerOn, on }, { tunerVolume, volume }, { tunerFrequency, frequency } }, 0.0, {}, 0.5, 1.0 };
}

constexpr double infinite = 1e300;

// Bands: measured values with room for a few percent of model change where the
// number is a property of this amplifier; physical bounds where one exists.
const AmplifierCase cases[] = {
    // A class-A preamp at 0.1 V adds a few percent of second harmonic: the tone
    // carries at least 99 % of the power (everything else 20 dB down).
    { "CleanToneAtDefaults", tone440, std::nullopt, Quantity::tonePurity, 440.0, 0.99, 1.0 },
    // The predictor extrapolates the last sample's change, so a settled tone
    // converges after one Newton step per sample (two without prediction).
    { "SettledToneTakesOneNewtonStep", tone440, std::nullopt, Quantity::newtonSteps, 0.0, 1.0, 1.1 },
    // About 2 V at the speaker (0.25 W into 8 ohm) for 0.1 V in.
    { "ToneLevelAtDefaults", tone440, std::nullopt, Quantity::toneLevel, 440.0, 1.5, 2.5 },
    // The audio taper passes 10x more at 1 than at 0.5 and 4x less at 0.25, but
    // channel 2 adds the same source unchanged, which dilutes the ratios.
    { "Channel1VolumeUp", with (tone440, { { ch1Volume, 1.0 } }), tone440, Quantity::toneLevel, 440.0, 3.0, 8.0 },
    { "Channel1VolumeDown", with (tone440, { { ch1Volume, 0.25 } }), tone440, Quantity::toneLevel, 440.0, 0.4, 0.8 },
    // Standby grounds the mixer output through 0.01 ohm: the tone falls by far
    // more than 80 dB (measured 117 dB) while the supply ripple, made after the
    // rectifier, stays.
    { "StandbyCutsTheTone", with (tone440, { { standby, 1.0 } }), tone440, Quantity::toneLevel, 440.0, 0.0, 1e-4 },
    { "StandbyKeepsTheRipple", with (tone440, { { standby, 1.0 } }), tone440, Quantity::toneLevel, 120.0, 0.5, 2.0 },
    // Bass lifts the lows (measured 2.3x) and not the highs; treble lifts the
    // highs (2.6x) and moves the lows only a little, as the two controls of a
    // passive stack interact (measured 1.12x).
    { "BassLiftsLows", with (threeTones, { { ch1Bass, 1.0 } }), with (threeTones, { { ch1Bass, 0.0 } }), Quantity::toneLevel, 100.0, 1.5, infinite },
    { "BassLeavesHighs", with (threeTones, { { ch1Bass, 1.0 } }), with (threeTones, { { ch1Bass, 0.0 } }), Quantity::toneLevel, 4000.0, 0.0, 1.05 },
    { "TrebleLiftsHighs", with (threeTones, { { ch1Treble, 1.0 } }), with (threeTones, { { ch1Treble, 0.0 } }), Quantity::toneLevel, 4000.0, 1.5, infinite },
    { "TrebleLeavesLows", with (threeTones, { { ch1Treble, 1.0 } }), with (threeTones, { { ch1Treble, 0.0 } }), Quantity::toneLevel, 100.0, 0.8, 1.25 },
    // Brilliance grounds the 100 nF bypass across the phase inverter's 6800 ohm
    // cathode resistor: above its corner near 230 Hz the stage's gain rises
    // several times (measured 2.8x at 1 kHz; a full bypass would give about 3x),
    // well below it hardly at all (1.04x at 100 Hz). Both runs start with the
    // switch on, so the jump of its first sample must converge too.
    { "BrillianceLiftsTheMiddle", with (threeTones, { { brilliance, 1.0 } }), threeTones, Quantity::toneLevel, 1000.0, 2.0, 3.5 },
    { "BrillianceLiftsLowsLess", with (threeTones, { { brilliance, 1.0 } }), threeTones, Quantity::toneLevel, 100.0, 0.95, 1.3 },
    // Electrically identical jack networks: only rounding may tell them apart.
    // The iteration stops at residuals below 1e-9, so equivalent networks agree
    // to about that relative order (measured 1e-11), while any difference in
    // the wiring shows at 1e-3 or more.
    { "Channel1Jack2IsJack1", with (tone440, { { jack1, 2.0 } }), tone440, Quantity::difference, 0.0, 0.0, 1e-9 },
    { "Channel1Jack3IsJack1", with (tone440, { { jack1, 3.0 } }), tone440, Quantity::difference, 0.0, 0.0, 1e-9 },
    { "Channel2Jack2IsJack1", with (tone440, { { jack2, 2.0 } }), tone440, Quantity::difference, 0.0, 0.0, 1e-9 },
    // Channel 2's jack 3 has 220 k instead of 47 k into the 100 k to ground: it
    // passes 0.31 of the source instead of 0.68.
    { "Channel2Jack3Differs", with (tone440, { { jack2, 3.0 } }), tone440, Quantity::difference, 0.0, 0.05, infinite },
    { "Channel2Jack3IsQuieter", with (tone440, { { jack2, 3.0 } }), tone440, Quantity::toneLevel, 440.0, 0.3, 0.95 },
    // Full intensity modulates the tone deeply at a few hertz; none leaves it
    // steady to within the ripple's beat.
    { "TremoloModulatesDeeply", tremolo (0.5), std::nullopt, Quantity::tremoloDepth, 440.0, 0.5, 1.0 },
    { "NoTremoloAtZeroIntensity", with (tone440, {}), std::nullopt, Quantity::tremoloDepth, 440.0, 0.0, 0.02 },
    { "TremoloRateIsAFewHertz", tremolo (0.5), std::nullopt, Quantity::tremoloRate, 440.0, 3.0, 12.0 },
    { "TremoloFasterAtFullSpeed", tremolo (1.0), tremolo (0.5), Quantity::tremoloRate, 440.0, 1.1, infinite },
    { "TremoloSlowerAtZeroSpeed", tremolo (0.0), tremolo (0.5), Quantity::tremoloRate, 440.0, 0.0, 0.95 },
    // The tuner is a phase-shift oscillator; its rheostat sets the pitch.
    { "TunerPitch", tuner (1.0, 0.5, 0.5), std::nullopt, Quantity::pitch, 0.0, 150.0, 300.0 },
    { "TunerPitchIsSteady", tuner (1.0, 0.5, 0.5), std::nullopt, Quantity::pitchWander, 0.0, 0.0, 1e-3 },
    { "TunerLevelIsSteady", tuner (1.0, 0.5, 0.5), std::nullopt, Quantity::levelWander, 0.0, 0.0, 0.02 },
    { "TunerPitchRises", tuner (1.0, 0.5, 1.0), tuner (1.0, 0.5, 0.5), Quantity::pitch, 0.0, 1.1, infinite },
    { "TunerPitchFalls", tuner (1.0, 0.5, 0.0), tuner (1.0, 0.5, 0.5), Quantity::pitch, 0.0, 0.0, 0.95 },
    // With the tuner off its output node is held at ground through 0.01 ohm
    // against 6.8 M of injection: nothing of the tone may reach the speaker.
    { "TunerOffSilentAtVolume0", tuner (0.0, 0.0, 0.5), tuner (1.0, 0.5, 0.5), Quantity::referenceToneLeft, 0.0, 0.0, 1e-6 },
    { "TunerOffSilentAtVolumeHalf", tuner (0.0, 0.5, 0.5), tuner (1.0, 0.5, 0.5), Quantity::referenceToneLeft, 0.0, 0.0, 1e-6 },
    { "TunerOffSilentAtVolume1", tuner (0.0, 1.0, 0.5), tuner (1.0, 0.5, 0.5), Quantity::referenceToneLeft, 0.0, 0.0, 1e-6 },
    // Driven hard, the output stage clips: 300 V of supply across half the
    // primary gives at most about 2 x 300 / 28.7 = 21 V at the speaker.
    { "HardDriveStaysBounded", Scenario { {}, 5.0, { 440.0 }, 0.5, 0.5 }, std::nullopt, Quantity::peakLevel, 0.0, 1.0, 25.0 },
    { "HardDriveKeepsConverging", Scenario { {}, 5.0, { 440.0 }, 0.5, 0.5 }, std::nullopt, Quantity::newtonSteps, 0.0, 1.0, 6.0 },
    { "VeryHardDriveKeepsConverging", Scenario { {}, 20.0, { 440.0 }, 0.5, 0.5 }, std::nullopt, Quantity::newtonSteps, 0.0, 1.0, 8.0 },
};

INSTANTIATE_TEST_SUITE_P (AtTheSpeaker, Amplifier, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<AmplifierCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace tovek
