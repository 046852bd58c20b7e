/*
 * Builds the default cabinet response from a unit impulse. The impulse passes through a 65 Hz
 * high-pass and two low-pass sections to make the front wave, and a further 650 Hz low-pass gives
 * the rear wave. Delayed, inverted and distance-scaled copies of both are then summed for a near
 * and a far loudspeaker. The result is scaled to unit magnitude at 1 kHz. readInterpolated
 * supplies the fractional delays and reads zero outside the sequence.
 */
#include "DefaultImpulse.h"

#include <algorithm>
#include <cmath>

namespace tovek
{

// One sample of transposed direct form II: the output is the input's b0 term plus s1, and that
// output then updates both states.
double Biquad::tickBiquad (double x) noexcept
{
    const double y = b0 * x + s1;
    s1 = (b1 * x - a1 * y) + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

Biquad designBiquad (double sampleRate, double frequency, double q, bool highPass)
{
    // Normalised angular frequency: 65 Hz at 48 kHz gives about 0.0085 rad.
    const double w = frequency * 6.283185307179586 / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    const double alpha = s / (q + q);
    const double a0 = 1.0 + alpha;

    Biquad section;

    if (highPass)
    {
        section.b0 = (1.0 + c) / (2.0 * a0);
        section.b1 = -(1.0 + c) / a0;
    }
    else
    {
        section.b0 = (1.0 - c) / (2.0 * a0);
        section.b1 = (1.0 - c) / a0;
    }

    // Both shapes have b2 equal to b0; dividing every coefficient by a0 makes the leading
    // denominator term 1.
    section.b2 = section.b0;
    section.a1 = -2.0 * c / a0;
    section.a2 = (1.0 - alpha) / a0;
    return section;
}

double readInterpolated (const std::vector<double>& sequence, double position)
{
    const auto size = static_cast<double> (sequence.size());

    // Negative positions, which delays produce near the start, read as silence. So does the last
    // index, so i + 1 always stays in range.
    if (position < 0.0 || position >= size - 1.0)
        return 0.0;

    const auto i = static_cast<std::size_t> (position);
    const double f = position - static_cast<double> (i);
    return (1.0 - f) * sequence[i] + f * sequence[i + 1];
}

juce::AudioBuffer<float> makeDefaultImpulse (double sampleRate)
{
    // 48 kHz gives 4800 samples.
    const int length = static_cast<int> (std::ceil (0.1 * sampleRate));
    std::vector<double> front (static_cast<std::size_t> (length), 0.0);
    std::vector<double> rear (static_cast<std::size_t> (length), 0.0);

    // Loudspeaker band: 65 Hz high-pass and a fourth-order Butterworth
    // low-pass at 4500 Hz as two sections; the rear wave loses its top end
    // going round the cabinet.
    Biquad high = designBiquad (sampleRate, 65.0, 0.7071067811865476, true);
    // These two Q values are those of a fourth-order Butterworth cascade.
    Biquad lowA = designBiquad (sampleRate, 4500.0, 0.541196100146197, false);
    Biquad lowB = designBiquad (sampleRate, 4500.0, 1.306562964876377, false);
    Biquad rearLow = designBiquad (sampleRate, 650.0, 0.7071067811865476, false);

    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = lowB.tickBiquad (lowA.tickBiquad (high.tickBiquad (x)));
        front[static_cast<std::size_t> (n)] = y;
        rear[static_cast<std::size_t> (n)] = rearLow.tickBiquad (y);
    }

    // Two loudspeakers 0.07 m and 0.27 m off axis at 1 m; the rear wave
    // travels 0.65 m further. Level falls with 1/distance.
    const double speedOfSound = 343.0;
    // The square root of 1² + 0.07², about 1.0024 m; the far loudspeaker uses 1 + 0.27².
    const double nearDistance = std::sqrt (1.0049);
    const double farDistance = std::sqrt (1.0729);
    // At 48 kHz the far loudspeaker arrives about 4.67 samples after the near one.
    const double farDelay = ((farDistance - nearDistance) / speedOfSound) * sampleRate;
    // 0.65 m divided by 343 m/s, about 91 samples at 48 kHz.
    const double rearDelay = sampleRate * 0.0018950437317784257;

    juce::AudioBuffer<float> impulse (1, length);
    float* samples = impulse.getWritePointer (0);

    for (int n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n);
        // The rear wave is subtracted, which inverts it. Each path is scaled by 1/distance.
        const double nearTerm = readInterpolated (front, t) / nearDistance
                              - (0.65 * readInterpolated (rear, t - rearDelay)) / nearDistance;
        const double farTerm = readInterpolated (front, t - farDelay) / farDistance
                             - (0.65 * readInterpolated (rear, (t - farDelay) - rearDelay)) / farDistance;
        samples[n] = static_cast<float> (farTerm + nearTerm);
    }

    // Unit gain at 1 kHz, measured on the stored single-precision samples.
    double re = 0.0;
    double im = 0.0;

    for (int n = 0; n < length; ++n)
    {
        // A single DFT bin at 1 kHz (theta = -2π·1000·n/fs), taken on the already rounded float
        // samples.
        const double theta = (static_cast<double> (n) * -6283.185307179586) / sampleRate;
        re += std::cos (theta) * static_cast<double> (samples[n]);
        im += std::sin (theta) * static_cast<double> (samples[n]);
    }

    const double magnitude = std::hypot (re, im);
    // The 1e-12 floor keeps a zero magnitude from dividing by zero.
    const auto gain = static_cast<float> (1.0 / std::max (magnitude, 1e-12));

    for (int n = 0; n < length; ++n)
        samples[n] *= gain;

    return impulse;
}

} // namespace tovek
