/*
 * Chooses once, at construction, between the x86-64 model and the x86-64-v3 build, then forwards
 * each call to the one it made. The constructor sets exactly one of baselineModel and v3Model, so
 * each forwarding method tests v3Model first and otherwise uses baselineModel. Without
 * TOVEK_HAS_V3_BUILD the v3 branches compile away and only the baseline runs.
 */
#include "CircuitModelForCore.h"

#include "CircuitModel.h"

#if TOVEK_HAS_V3_BUILD
#include "V3ModelCalls.h"
#endif

namespace tovek
{

bool runsCircuitBuild (CircuitBuild build)
{
    // The baseline build runs on any x86-64 processor, so it needs no check.
    if (build == CircuitBuild::x86_64)
        return true;
#if TOVEK_HAS_V3_BUILD
    // The processor's own report, and the operating system's for the AVX
    // registers it saves, read once by the compiler's run-time library.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v3") != 0;
#else
    return false;
#endif
}

CircuitBuild fastestCircuitBuild()
{
    return runsCircuitBuild (CircuitBuild::x86_64_v3) ? CircuitBuild::x86_64_v3 : CircuitBuild::x86_64;
}

CircuitModelForCore::CircuitModelForCore (CircuitBuild requested)
{
#if TOVEK_HAS_V3_BUILD
    if (requested == CircuitBuild::x86_64_v3 && runsCircuitBuild (requested))
    {
        // The v3 model comes from the other build's factory and goes back through V3Deleter to
        // deleteCircuitModel.
        v3Model.reset (tovek_v3::newCircuitModel());
        return;
    }
#endif
    (void) requested;
    // Reached for a baseline request, a v3 request this processor cannot run, or a program without
    // the v3 build.
    baselineModel = std::make_unique<CircuitModel>();
}

CircuitModelForCore::~CircuitModelForCore() = default;
CircuitModelForCore::CircuitModelForCore (CircuitModelForCore&&) noexcept = default;
CircuitModelForCore& CircuitModelForCore::operator= (CircuitModelForCore&&) noexcept = default;

// Without the v3 build this does nothing, since v3Model is then never set.
void CircuitModelForCore::V3Deleter::operator() ([[maybe_unused]] tovek_v3::CircuitModel* model) const
{
#if TOVEK_HAS_V3_BUILD
    tovek_v3::deleteCircuitModel (model);
#endif
}

void CircuitModelForCore::setControls (const CircuitControls& controls, bool snap)
{
#if TOVEK_HAS_V3_BUILD
    if (v3Model != nullptr)
    {
        tovek_v3::setControls (*v3Model, controls, snap);
        return;
    }
#endif
    baselineModel->setControls (controls, snap);
}

void CircuitModelForCore::setSampleRate (double modelRate)
{
#if TOVEK_HAS_V3_BUILD
    if (v3Model != nullptr)
    {
        tovek_v3::setSampleRate (*v3Model, modelRate);
        return;
    }
#endif
    baselineModel->setSampleRate (modelRate);
}

double CircuitModelForCore::processSample (double channel1Input, double channel2Input)
{
#if TOVEK_HAS_V3_BUILD
    if (v3Model != nullptr)
        return tovek_v3::processSample (*v3Model, channel1Input, channel2Input);
#endif
    return baselineModel->processSample (channel1Input, channel2Input);
}

} // namespace tovek
