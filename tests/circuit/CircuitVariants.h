#pragma once

// The circuit model in its two builds, behind one interface: the product code
// and the reference code it was sped up from (tovek_circuit_reference). Each
// build is reached through its own adapter, CircuitVariantAdapter.cpp
// compiled once against each library, so a test or a benchmark can run both
// in one process on the same input and compare them.
//
// Only standard types cross the interface: the two builds' own types live in
// different namespaces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovek_variants
{

using Controls = std::array<double, 15>; // the layout of tovek::CircuitControls

// What one model sample reported.
struct SampleRecord
{
    double speakerVoltage;
    int32_t newtonSteps;
    int32_t circuitEvaluations; // the evaluations the iteration used
    int32_t convergedPass;
    int32_t computedEvaluations; // of those, the ones assembled afresh rather than taken over
};

class CircuitVariant
{
public:
    virtual ~CircuitVariant() = default;

    virtual void setControls (const Controls& controls, bool snap) = 0;

    // Runs count model samples with the same source voltage on both channels,
    // as the processor feeds them; records may be null.
    virtual void process (const double* input, std::size_t count, SampleRecord* records) = 0;
};

// Both prepared as the processor prepares the model: controls snapped, then the rate.
std::unique_ptr<CircuitVariant> makeProductCircuit (double modelRate, const Controls& controls);
std::unique_ptr<CircuitVariant> makeReferenceCircuit (double modelRate, const Controls& controls);

} // namespace tovek_variants
