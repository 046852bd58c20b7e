#pragma once

// The circuit model in the build that suits the processor it runs on.
//
// The model's sources are compiled twice: for every x86-64 processor, and for
// x86-64-v3 ones (AVX2, BMI2, MOVBE), whose instructions run the same double
// operations faster (three-operand forms, fewer moves, wider registers where
// the compiler pairs independent operations). Both builds keep
// -ffp-contract=off and no fast-math, and the second uses no fused
// multiply-add at all, so every operation rounds as written in both and every
// output bit is the same. Only the C library's mathematical functions pick
// their versions by processor, and they do so alike for both builds. The
// second build lives in the namespace tovek_v3 and is reached through the
// free functions of V3ModelCalls.h.
//
// The choice is made once, at construction; every call after it is a branch.

#include "CircuitControls.h"

#include <memory>

namespace tovek_v3
{
class CircuitModel;
}

namespace tovek
{

class CircuitModel;

enum class CircuitBuild
{
    x86_64,    // any x86-64 processor
    x86_64_v3, // AVX2, BMI1/2, FMA, MOVBE, F16C, LZCNT and the operating system's support for them
};

// Whether this program holds the x86-64-v3 build and this processor runs it.
bool runsCircuitBuild (CircuitBuild build);

// x86_64_v3 where it runs here, else x86_64.
CircuitBuild fastestCircuitBuild();

class CircuitModelForCore
{
public:
    // A build that does not run here (runsCircuitBuild) gives the x86-64 one.
    explicit CircuitModelForCore (CircuitBuild requested = fastestCircuitBuild());
    ~CircuitModelForCore();

    CircuitModelForCore (CircuitModelForCore&&) noexcept;
    CircuitModelForCore& operator= (CircuitModelForCore&&) noexcept;

    // As CircuitModel's.
    void setControls (const CircuitControls& controls, bool snap);
    void setSampleRate (double modelRate);
    double processSample (double channel1Input, double channel2Input);

    CircuitBuild build() const { return v3Model != nullptr ? CircuitBuild::x86_64_v3 : CircuitBuild::x86_64; }

    // The x86-64 model, or nullptr while the other runs: for tests that look
    // into the model's internals.
    const CircuitModel* x86_64Model() const { return baselineModel.get(); }

private:
    struct V3Deleter
    {
        void operator() (tovek_v3::CircuitModel* model) const;
    };

    std::unique_ptr<CircuitModel> baselineModel;
    std::unique_ptr<tovek_v3::CircuitModel, V3Deleter> v3Model;
};

} // namespace tovek
