// Compiled once against each build of the circuit library (see
// CircuitVariants.h); TOVEK_CIRCUIT_REFERENCE tells which one this is.

#include "CircuitVariants.h"

#include "CircuitModelTestAccess.h"

namespace tovek_variants
{
namespace
{

// Puts one tovek::CircuitModel behind the CircuitVariant interface, prepared in the same order as
// CircuitDriver: controls snapped, then the rate.
class Adapter final : public CircuitVariant
{
public:
    Adapter (double modelRate, const Controls& controls) : model (std::make_unique<tovek::CircuitModel>())
    {
        model->setControls (controls, true);
        model->setSampleRate (modelRate);
    }

    void setControls (const Controls& controls, bool snap) override { model->setControls (controls, snap); }

    void process (const double* input, std::size_t count, SampleRecord* records) override
    {
        // One accessor serves the whole buffer. The model still advances when records is null;
        // only the reporting is skipped.
        tovek::CircuitModelTestAccess access (*model);
        for (std::size_t n = 0; n < count; ++n)
        {
            const auto report = access.advanceSample (input[n], input[n]);
            if (records != nullptr)
                records[n] = { report.speakerVoltage, report.newtonSteps, report.circuitEvaluations, report.convergedPass,
                               report.circuitEvaluations - report.reusedEvaluations };
        }
    }

private:
    std::unique_ptr<tovek::CircuitModel> model; // large: keep it off the stack
};

} // namespace

#ifdef TOVEK_CIRCUIT_REFERENCE
// The macro decides which of the two factory names this compilation defines, so each library build
// supplies exactly one of them.
std::unique_ptr<CircuitVariant> makeReferenceCircuit (double modelRate, const Controls& controls)
#else
std::unique_ptr<CircuitVariant> makeProductCircuit (double modelRate, const Controls& controls)
#endif
{
    return std::make_unique<Adapter> (modelRate, controls);
}

} // namespace tovek_variants
