#include "CircuitModel.h"

#include <cmath>

namespace tovek
{
namespace
{

struct ControlRange
{
    double lower;
    double upper;
};

// Knobs and switches run 0..1; the jacks hold a choice 1..3, kept fractional
// here and rounded where the jack ties are stamped.
constexpr ControlRange controlRange (int index)
{
    return index >= control::jack1 ? ControlRange { 1.0, 3.0 } : ControlRange { 0.0, 1.0 };
}

// No leg goes below this, so a pot at its end stop shorts its leg with a
// finite 100 S instead of an infinite conductance.
constexpr double minimumLegOhms = 0.01;

} // namespace

// Every member is set by its initialiser in the class: defaults for the
// controls, no matrix structure, the model rate of 192 kHz, everything else 0.
CircuitModel::CircuitModel() = default;

// The op lists free their own storage.
CircuitModel::~CircuitModel() = default;

void CircuitModel::setControls (const CircuitControls& controls, bool snap)
{
    for (int i = 0; i < controlCount; ++i)
    {
        double v = controls[static_cast<std::size_t> (i)];
        if (! std::isfinite (v))
            v = defaultControls[static_cast<std::size_t> (i)];
        const ControlRange range = controlRange (i);
        if (v > range.upper)
            v = range.upper;
        if (v < range.lower)
            v = range.lower;
        targetControls[static_cast<std::size_t> (i)] = v;
    }

    if (! snap)
        return; // processSample glides towards the targets

    smoothedControls = targetControls;
    updatePotentiometers();
    if (nonZeroCount != 0)
        buildLinearMatrix();
}

void CircuitModel::updatePotentiometers()
{
    // Audio law a(x) = (81^x - 1) / 80: a(0) = 0, a(0.5) = 0.1, a(1) = 1,
    // worked out once for each control whose rows follow it.
    const double ln81 = std::log (81.0);
    double audioLaw[controlCount] = {};
    bool audioLawKnown[controlCount] = {};

    for (int k = 0; k < resistorCount; ++k)
    {
        const ResistorEntry& row = resistorTable[static_cast<std::size_t> (k)];
        if (row.control < 0)
        {
            conductances[k] = 1.0 / row.ohms;
            continue;
        }

        const double x = smoothedControls[static_cast<std::size_t> (row.control)];
        double v = x;
        if (followsAudioLaw (row.taper))
        {
            if (! audioLawKnown[row.control])
            {
                audioLaw[row.control] = (std::exp (ln81 * x) - 1.0) / 80.0;
                audioLawKnown[row.control] = true;
            }
            v = audioLaw[row.control];
        }
        const double f = isLowerLeg (row.taper) ? v : 1.0 - v;

        // The comparison also sends a NaN product to the floor.
        const double product = f * row.potOhms;
        const double legOhms = product > minimumLegOhms ? product : minimumLegOhms;
        conductances[k] = 1.0 / legOhms;
    }
}

} // namespace tovek
