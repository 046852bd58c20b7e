#include "MathsFingerprint.h"

#include <cmath>
#include <functional>

namespace tovek
{

uint64_t digestBytes (const void* bytes, std::size_t count, uint64_t digest)
{
    const auto* byte = static_cast<const unsigned char*> (bytes);
    for (std::size_t n = 0; n < count; ++n)
    {
        digest ^= byte[n];
        digest *= 1099511628211ull;
    }
    return digest;
}

namespace
{

constexpr int argumentsPerRange = 2048;

// Arguments spread evenly over [low, high], each moved off the grid by a
// fraction of a step so that they are not all short binary fractions.
template <typename Use>
void forEvenArguments (double low, double high, Use use)
{
    const double step = (high - low) / argumentsPerRange;
    for (int n = 0; n < argumentsPerRange; ++n)
        use (low + step * (n + 0.3819660112501051 * ((n * 7919) % 1000) / 1000.0));
}

// Arguments spread over [low, high] by their logarithm. The ratio between
// neighbours is taken by square roots alone, which are correctly rounded, so
// that the arguments themselves are the same on every processor.
template <typename Use>
void forLogArguments (double low, double high, Use use)
{
    static_assert (argumentsPerRange == 2048, "2048 = 2^11 square roots");
    double ratio = high / low;
    for (int n = 0; n < 11; ++n)
        ratio = std::sqrt (ratio);
    double x = low;
    for (int n = 0; n < argumentsPerRange; ++n, x *= ratio)
        use (x * (1.0 + 0.3819660112501051 * ((n * 7919) % 1000) / 1000.0 * (ratio - 1.0)));
}

FunctionDigest digestOf (const char* name, const std::function<void (const std::function<void (double)>&)>& results)
{
    uint64_t digest = digestBytes (nullptr, 0);
    results ([&digest] (double value) { digest = digestBytes (&value, sizeof value, digest); });
    return { name, digest };
}

} // namespace

std::vector<FunctionDigest> mathsFingerprint()
{
    using Sink = std::function<void (double)>;
    // The power laws' exponents: the tables' x, x - 1 and x - 2, the pentode's
    // ex - 1, the rectifier's n and n - 1.
    const double exponents[] { 1.26, 0.26, -0.74, 1.314, 0.314, -0.686, 0.35, 1.4066536615021115, 0.40665366150211146 };
    return {
        digestOf ("exp", [] (const Sink& put) {
            forEvenArguments (-50.0, 50.0, [&] (double x) { put (std::exp (x)); });
            forEvenArguments (-1e-3, 1e-3, [&] (double x) { put (std::exp (x)); });
        }),
        digestOf ("log", [] (const Sink& put) { forLogArguments (1e-12, 1e12, [&] (double x) { put (std::log (x)); }); }),
        digestOf ("log1p", [] (const Sink& put) {
            forLogArguments (1e-30, 1e30, [&] (double x) { put (std::log1p (x)); });
        }),
        digestOf ("expm1", [] (const Sink& put) {
            forEvenArguments (-50.0, 50.0, [&] (double x) { put (std::expm1 (x)); });
            forEvenArguments (-1e-3, 1e-3, [&] (double x) { put (std::expm1 (x)); });
        }),
        digestOf ("pow", [&exponents] (const Sink& put) {
            for (const double y : exponents)
                forLogArguments (1e-9, 1e4, [&] (double x) { put (std::pow (x, y)); });
        }),
        digestOf ("sin", [] (const Sink& put) {
            forEvenArguments (-7.0, 7.0, [&] (double x) { put (std::sin (x)); });
            forEvenArguments (0.0, 4000.0, [&] (double x) { put (std::sin (x)); });
        }),
    };
}

} // namespace tovek
