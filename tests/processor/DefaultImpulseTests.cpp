/*
 * These tests cover three things: the biquad designer, the fractional-position reader and the
 * default impulse response at 48 kHz. magnitudeAt evaluates a section's transfer function on the
 * unit circle, and dftAt1k takes one DFT bin of the impulse. Paths rebuilds the unscaled front and
 * rear filter chains so that each arrival in the generated impulse can be checked against its own
 * delay and distance. The tests compare coefficients and sample values with reference figures, and
 * check filter responses, the tick recursion, reads outside the range and that repeated calls
 * match bit for bit.
 */
#include "DefaultImpulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstring>
#include <vector>

using tovek::Biquad;
using tovek::designBiquad;
using tovek::makeDefaultImpulse;
using tovek::readInterpolated;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
// nearDistance is about 1.00245 and farDistance about 1.03581, so farDelay is about 0.03336 / 343
// * 48000 ≈ 4.67 samples. rearDelay is 48000 * 0.65 / 343 ≈ 90.96 samples.
const double nearDistance = std::sqrt (1.0049);
const double farDistance = std::sqrt (1.0729);
const double farDelay = (farDistance - nearDistance) / 343.0 * rate;
const double rearDelay = rate * 0.65 / 343.0;

double magnitudeAt (const Biquad& section, double frequency)
{
    // z1 is e^(-jω) with ω = 2π f / rate, so 24000 Hz gives z1 = -1. The denominator's leading 1
    // assumes the coefficients are normalised by a0.
    const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
    const auto z2 = z1 * z1;
    return std::abs ((section.b0 + section.b1 * z1 + section.b2 * z2) / (1.0 + section.a1 * z1 + section.a2 * z2));
}

// At 48 kHz a 1 kHz cycle is 48 samples, so the 4800-sample impulse holds exactly 100 cycles and
// the bin has no leakage.
std::complex<double> dftAt1k (const juce::AudioBuffer<float>& impulse)
{
    std::complex<double> sum;

    for (int n = 0; n < impulse.getNumSamples(); ++n)
        sum += std::polar ((double) impulse.getSample (0, n), -twoPi * 1000.0 * n / rate);

    return sum;
}

// The unscaled front and rear paths and the four terms heard at sample n, so
// each path's arrival can be checked on its own.
struct Paths
{
    std::vector<double> front, rear;

    explicit Paths (int length) : front ((size_t) length), rear ((size_t) length)
    {
        Biquad high = designBiquad (rate, 65.0, 0.7071067811865476, true);
        Biquad lowA = designBiquad (rate, 4500.0, 0.541196100146197, false);
        Biquad lowB = designBiquad (rate, 4500.0, 1.306562964876377, false);
        Biquad rearLow = designBiquad (rate, 650.0, 0.7071067811865476, false);

        for (size_t n = 0; n < front.size(); ++n)
        {
            // A unit impulse at n = 0 passes through the 65 Hz high-pass and then both 4500 Hz
            // low-pass sections. The rear path filters the front output again at 650 Hz.
            front[n] = lowB.tickBiquad (lowA.tickBiquad (high.tickBiquad (n == 0 ? 1.0 : 0.0)));
            rear[n] = rearLow.tickBiquad (front[n]);
        }
    }

    double nearFront (int n) const { return readInterpolated (front, n) / nearDistance; }
    // readInterpolated returns 0 before the start, so for n ≤ 4 (n - 4.67 < 0) the far path adds
    // nothing. The same holds for the rear paths below 91 and 96.
    double farFront (int n) const { return readInterpolated (front, n - farDelay) / farDistance; }
    double nearRear (int n) const { return -0.65 * readInterpolated (rear, n - rearDelay) / nearDistance; }
    double farRear (int n) const { return -0.65 * readInterpolated (rear, (n - farDelay) - rearDelay) / farDistance; }
};
} // namespace

TEST (Biquad, CoefficientsOfTheHighSectionAndSharedSymmetry)
{
    const Biquad high = designBiquad (rate, 65.0, 0.7071067811865476, true);
    EXPECT_NEAR (high.b0, 0.994002, 1e-6);
    // s1 and s2 are the section's state, and a fresh design starts at rest.
    EXPECT_EQ (high.b1, -2.0 * high.b0);
    EXPECT_EQ (high.s1, 0.0);
    EXPECT_EQ (high.s2, 0.0);

    for (const auto& section : { high, designBiquad (rate, 4500.0, 0.541196100146197, false),
                                 designBiquad (rate, 650.0, 0.7071067811865476, false) })
        EXPECT_EQ (section.b2, section.b0);
}

TEST (Biquad, ResponsesAreThoseOfALowPassAndAHighPass)
{
    const double butterworthQ = 0.7071067811865476;
    const Biquad low = designBiquad (rate, 1000.0, butterworthQ, false);
    const Biquad high = designBiquad (rate, 1000.0, butterworthQ, true);

    // With Q = 1/√2 the magnitude at the cutoff is √0.5, and Nyquist (z1 = -1) is fully stopped by
    // the low-pass and fully passed by the high-pass.
    EXPECT_NEAR (magnitudeAt (low, 0.0), 1.0, 1e-12);
    EXPECT_NEAR (magnitudeAt (low, 1000.0), std::sqrt (0.5), 1e-9);
    EXPECT_NEAR (magnitudeAt (low, 24000.0), 0.0, 1e-9);
    EXPECT_NEAR (magnitudeAt (high, 0.0), 0.0, 1e-12);
    EXPECT_NEAR (magnitudeAt (high, 1000.0), std::sqrt (0.5), 1e-9);
    EXPECT_NEAR (magnitudeAt (high, 24000.0), 1.0, 1e-9);
}

TEST (Biquad, TickMatchesTheDifferenceEquation)
{
    Biquad section = designBiquad (rate, 650.0, 0.7071067811865476, false);
    const Biquad c = section;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    for (int n = 0; n < 200; ++n)
    {
        // A sine with an extra unit step at sample 3 exercises the recursion beyond a steady tone.
        const double x = std::sin (0.37 * n) + (n == 3 ? 1.0 : 0.0);
        const double expected = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        ASSERT_NEAR (section.tickBiquad (x), expected, 1e-12) << "sample " << n;
        // Shifting the histories after the check mirrors a direct-form-I state update.
        x2 = x1; x1 = x; y2 = y1; y1 = expected;
    }
}

TEST (Biquad, ZerosFromRestStayZero)
{
    Biquad section = designBiquad (rate, 65.0, 0.7071067811865476, true);

    // A resting section fed zeros must give exact zeros, with no offset creeping in.
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (section.tickBiquad (0.0), 0.0);
}

TEST (ReadInterpolated, InsideBetweenAndOutsideTheReadableRange)
{
    const std::vector<double> sequence { 1.0, 3.0, -2.0, 8.0 };
    struct Case { double position; double expected; };

    // Worked values: 1.25 mixes 3 and -2 as 0.75/0.25, and 2.5 gives 0.5 * -2 + 0.5 * 8 = 3.
    // Position 3.0 (the last index), anything past it and anything negative all read 0, so a read
    // needs a sample on both sides.
    for (const auto& c : { Case { 0.0, 1.0 }, Case { 1.0, 3.0 }, Case { 2.0, -2.0 },
                           Case { 1.25, 0.75 * 3.0 + 0.25 * -2.0 }, Case { 2.5, 3.0 },
                           Case { 3.0, 0.0 }, Case { 2.999999, 8.0 * 0.999999 - 2.0 * 0.000001 },
                           Case { 3.5, 0.0 }, Case { 100.0, 0.0 }, Case { -0.25, 0.0 }, Case { -1e-12, 0.0 } })
        EXPECT_NEAR (readInterpolated (sequence, c.position), c.expected, 1e-9) << "position " << c.position;

    EXPECT_EQ (readInterpolated (sequence, 2.0), -2.0);
    // With one element or none there is no pair to interpolate between, so any position reads 0.
    EXPECT_EQ (readInterpolated ({ 5.0 }, 0.0), 0.0);
    EXPECT_EQ (readInterpolated ({}, 0.0), 0.0);
}

TEST (DefaultImpulse, ReferenceFiguresAt48k)
{
    const auto impulse = makeDefaultImpulse (rate);
    ASSERT_EQ (impulse.getNumChannels(), 1);
    ASSERT_EQ (impulse.getNumSamples(), 4800);

    EXPECT_NEAR (std::abs (dftAt1k (impulse)), 1.0, 1e-5);

    const Biquad high = designBiquad (rate, 65.0, 0.7071067811865476, true);
    const Biquad lowA = designBiquad (rate, 4500.0, 0.541196100146197, false);
    const Biquad lowB = designBiquad (rate, 4500.0, 1.306562964876377, false);
    // At sample 0 only the near front path has arrived, and each section's first response to a
    // unit impulse is its b0. The output's first sample therefore equals gain times this product,
    // which recovers the normalising gain.
    const double unscaledFirst = high.b0 * lowA.b0 * lowB.b0 / nearDistance;
    const double gain = impulse.getSample (0, 0) / unscaledFirst;
    EXPECT_NEAR (gain, 0.531163, 1e-6);
    EXPECT_NEAR (1.0 / gain, 1.88266, 1e-5);

    const float firstSeven[] { 0.00203803f, 0.0131621f, 0.0395695f, 0.0753685f, 0.104573f, 0.119654f, 0.122345f };

    for (int n = 0; n < 7; ++n)
        EXPECT_NEAR (impulse.getSample (0, n), firstSeven[n], 5e-6 * firstSeven[n]) << "sample " << n;

    const float* samples = impulse.getReadPointer (0);
    const auto largest = std::max_element (samples, samples + 4800) - samples;
    const auto mostNegative = std::min_element (samples, samples + 4800) - samples;
    EXPECT_EQ (largest, 6);
    EXPECT_EQ (mostNegative, 16);
    EXPECT_NEAR (samples[16], -0.0288162f, 1e-6);
}

TEST (DefaultImpulse, EachPathArrivesAtItsDelay)
{
    const auto impulse = makeDefaultImpulse (rate);
    const Paths paths (impulse.getNumSamples());
    // This is the gain recovered in ReferenceFiguresAt48k.
    const double gain = 0.531163;

    // Sum of the paths that have arrived by sample n, scaled like the response.
    const auto heard = [&] (int n, int pathsArrived)
    {
        // The terms are ordered by arrival, so summing the first pathsArrived of them gives what
        // is heard in each stretch.
        const double terms[] { paths.nearFront (n), paths.farFront (n), paths.nearRear (n), paths.farRear (n) };
        double sum = 0.0;
        for (int k = 0; k < pathsArrived; ++k)
            sum += terms[k];
        return sum * gain;
    };

    struct Stretch { int first, last, pathsArrived; };
    // The far loudspeaker from sample 5, the near rear wave from 91, the far one from 96.
    for (const auto& s : { Stretch { 0, 4, 1 }, Stretch { 5, 90, 2 }, Stretch { 91, 95, 3 }, Stretch { 96, 4799, 4 } })
    {
        // The tolerance scales with the full four-path sum, and 1e-9 keeps it above zero where
        // that sum vanishes.
        for (int n = s.first; n <= s.last; ++n)
            ASSERT_NEAR (impulse.getSample (0, n), heard (n, s.pathsArrived), 2e-6 * std::abs (heard (n, 4)) + 1e-9)
                << "sample " << n;

        if (s.pathsArrived > 1)
        {
            // A path that was negligible at its first sample would let the stretch boundary sit
            // one sample late unnoticed.
            EXPECT_GT (std::abs (heard (s.first, s.pathsArrived) - heard (s.first, s.pathsArrived - 1)), 1e-7)
                << "the path arriving at sample " << s.first << " contributes there";
        }
    }

    // Index 4799 is the last element, which readInterpolated treats as out of range, although the
    // stored value is non-zero.
    EXPECT_EQ (paths.nearFront (4799), 0.0);
    EXPECT_NE (paths.front[4799], 0.0);
}

TEST (DefaultImpulse, SameResultOnEveryCall)
{
    const auto a = makeDefaultImpulse (rate);
    const auto b = makeDefaultImpulse (rate);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // memcmp demands identical float bits, not just near values.
    EXPECT_EQ (0, std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * (size_t) a.getNumSamples()));
}
