// The model's controls: what setControls stores and applies, and the leg
// resistances that updatePotentiometers derives from the smoothed controls.

#include "CircuitModelTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace tovek;

namespace
{

using namespace tovek::control;

// In range and away from every default, so a value taken from the wrong
// index or a default where none is due shows.
constexpr CircuitControls offDefault { 0.11, 0.22, 0.33, 0.44, 0.55, 0.66, 1.0, 1.0, 0.77, 0.88, 1.0, 0.99, 0.12, 2.0, 3.0 };

struct Fixture
{
    std::unique_ptr<CircuitModel> model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access { *model };

    double leg (int row) { return 1.0 / access.conductances()[row]; }

    void applySmoothed (int control, double value)
    {
        access.smoothedControls()[static_cast<std::size_t> (control)] = value;
        access.updatePotentiometers();
    }
};

template <std::size_t N, typename T>
bool allZero (const T (&values)[N])
{
    for (const auto& v : values)
        if (v != 0)
            return false;
    return true;
}

} // namespace

// The model is built in storage full of a non-zero byte pattern, so a member
// that its constructor leaves alone shows the pattern instead of passing for
// a zero that the allocator happened to hand out.
TEST (CircuitModelConstruction, StartsAtDefaultsWithNoStructure)
{
    struct DirtyStorage
    {
        DirtyStorage() { std::memset (bytes, 0xa5, sizeof bytes); }
        alignas (CircuitModel) unsigned char bytes[sizeof (CircuitModel)];
    };
    const auto storage = std::make_unique<DirtyStorage>();
    CircuitModel* const model = new (storage->bytes) CircuitModel();
    CircuitModelTestAccess a (*model);

    for (const auto& row : a.positionMap())
        EXPECT_TRUE (allZero (row));
    // Structure arrays start at 0 (not -1): "no structure" is nonZeroCount 0.
    EXPECT_TRUE (allZero (a.permutation()));
    EXPECT_TRUE (allZero (a.eliminationOrder()));
    EXPECT_TRUE (allZero (a.diagonalPositions()));
    EXPECT_TRUE (allZero (a.eliminationRanges()));
    EXPECT_TRUE (a.eliminationOps().empty());
    EXPECT_TRUE (a.updateOps().empty());
    EXPECT_TRUE (a.substitutionOps().empty());
    EXPECT_TRUE (allZero (a.substitutionRanges()));
    EXPECT_TRUE (allZero (a.conductances()));
    EXPECT_TRUE (allZero (a.workValues()));
    EXPECT_TRUE (allZero (a.linearValues()));
    EXPECT_TRUE (allZero (a.residual()));
    EXPECT_TRUE (allZero (a.solution()));
    EXPECT_TRUE (allZero (a.unknowns()));
    EXPECT_TRUE (allZero (a.previousUnknowns()));
    EXPECT_TRUE (allZero (a.capacitorVoltages()));
    EXPECT_TRUE (allZero (a.capacitorCurrents()));

    const CircuitControls defaults { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0 };
    EXPECT_EQ (a.smoothedControls(), defaults);
    EXPECT_EQ (a.targetControls(), defaults);

    const PentodeParameters& p = a.pentodeParameters();
    EXPECT_EQ (p.mu, 9.551581859488321);
    EXPECT_EQ (p.kg1, 469.3006821305789);
    EXPECT_EQ (p.kg2, 7363.675037182405);
    EXPECT_EQ (p.plateSlope, 0.0005669237537461825);
    EXPECT_EQ (p.kneeAlpha, 0.03918853169194486);
    EXPECT_EQ (p.screenKnee, 13.136447170854098);
    EXPECT_EQ (p.ex, 1.35);
    EXPECT_EQ (p.kp, 48.0);
    EXPECT_EQ (p.screenSmoothing, 0.0);

    EXPECT_EQ (a.nonZeroCount(), 0);
    EXPECT_FALSE (a.useGeneratedSolver());
    // A bool holding the pattern's byte would still read as true; make sure
    // the byte itself is the one false is stored as.
    EXPECT_EQ (reinterpret_cast<const unsigned char&> (a.useGeneratedSolver()), 0);
    EXPECT_EQ (a.sampleRate(), 192000.0);
    EXPECT_EQ (a.timeStep(), 5.208333333333333e-06);
    EXPECT_EQ (a.smoothingCoefficient(), 0.0);
    EXPECT_EQ (a.mainsPhase(), 0.0);
    EXPECT_EQ (a.input1(), 0.0);
    EXPECT_EQ (a.input2(), 0.0);
    EXPECT_EQ (a.coreFlux(), 0.0);
    EXPECT_EQ (a.previousCoreVoltage(), 0.0);
    EXPECT_EQ (a.previousSpeakerCurrent(), 0.0);
    EXPECT_EQ (a.speakerInductorHistory(), 0.0);
    EXPECT_TRUE (allZero (a.previousPrimaryCurrents()));
    EXPECT_TRUE (allZero (a.primaryInductorHistories()));
    for (const DeviceStamp& stamp : a.pentodeStamps())
    {
        EXPECT_TRUE (allZero (stamp.currents));
        for (const auto& row : stamp.derivatives)
            EXPECT_TRUE (allZero (row));
    }

    // The caches kept for speed start empty; the prepared factors must read
    // as unusable until the first rebuild of the linear matrix prepares them.
    const auto& constants = a.stepConstants();
    EXPECT_TRUE (allZero (constants.capacitorCompanions));
    EXPECT_EQ (constants.primaryCompanion, 0.0);
    EXPECT_EQ (constants.speakerCompanion, 0.0);
    EXPECT_EQ (constants.primaryLoop, 0.0);
    EXPECT_EQ (constants.speakerLoop, 0.0);
    EXPECT_EQ (constants.halfStep, 0.0);
    EXPECT_EQ (constants.mainsPhaseStep, 0.0);
    EXPECT_TRUE (allZero (a.preparedFactors().multipliers));
    EXPECT_TRUE (allZero (a.preparedFactors().entries));
    EXPECT_EQ (reinterpret_cast<const unsigned char&> (a.preparedFactors().usable), 0);
    for (const auto& slopes : a.evaluationScratch().triodeSlopes)
        EXPECT_TRUE (allZero (slopes));
    EXPECT_TRUE (allZero (a.evaluationScratch().rectifierSlopes));
    EXPECT_EQ (a.evaluationScratch().coreSaturation, 0.0);
    EXPECT_TRUE (allZero (a.nodeStepWeights()));

    model->~CircuitModel();
}

TEST (SetControls, NonFiniteValuesTakeTheirDefault)
{
    const double nonFinite[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity() };
    for (int i = 0; i < controlCount; ++i)
        for (const double bad : nonFinite)
        {
            Fixture f;
            CircuitControls controls = offDefault;
            controls[static_cast<std::size_t> (i)] = bad;
            f.model->setControls (controls, false);
            CircuitControls expected = offDefault;
            expected[static_cast<std::size_t> (i)] = defaultControls[static_cast<std::size_t> (i)];
            EXPECT_EQ (f.access.targetControls(), expected) << "index " << i << ", value " << bad;
        }

    Fixture f;
    CircuitControls controls = offDefault;
    controls[ch1Volume] = std::numeric_limits<double>::quiet_NaN();
    controls[tremIntensity] = std::numeric_limits<double>::infinity();
    controls[jack2] = -std::numeric_limits<double>::infinity();
    f.model->setControls (controls, false);
    EXPECT_EQ (f.access.targetControls()[ch1Volume], 0.5);
    EXPECT_EQ (f.access.targetControls()[tremIntensity], 0.0);
    EXPECT_EQ (f.access.targetControls()[jack2], 1.0);
}

TEST (SetControls, ClampsToRangeAndKeepsJackFractions)
{
    struct Case
    {
        int index;
        double given, stored;
    };
    const Case cases[] = {
        { ch1Volume, 1.7, 1.0 },    { ch1Bass, -0.2, 0.0 },     { ch2Treble, 1.0, 1.0 },
        { standby, 0.0, 0.0 },      { tunerFrequency, 1e300, 1.0 }, { tremSpeed, -1e-300, 0.0 },
        { tunerVolume, 0.999, 0.999 },
        { jack1, 0.0, 1.0 },        { jack1, 4.0, 3.0 },        { jack1, 2.4, 2.4 },
        { jack2, 0.999, 1.0 },      { jack2, 3.0, 3.0 },        { jack2, 1.5, 1.5 },
        { jack2, -7.0, 1.0 },
    };
    for (const Case& c : cases)
    {
        Fixture f;
        CircuitControls controls = offDefault;
        controls[static_cast<std::size_t> (c.index)] = c.given;
        f.model->setControls (controls, false);
        CircuitControls expected = offDefault;
        expected[static_cast<std::size_t> (c.index)] = c.stored;
        EXPECT_EQ (f.access.targetControls(), expected) << "index " << c.index << ", value " << c.given;
    }
}

TEST (SetControls, WithoutSnapOnlyTheTargetsChange)
{
    Fixture f;
    f.model->setControls (defaultControls, true);
    // Give the conductances and matrix values a recognisable state that no
    // computation would produce, to see whether anything writes them.
    for (int k = 0; k < resistorCount; ++k)
        f.access.conductances()[k] = 1000.0 + k;
    for (int i = 0; i < matrixCapacity; ++i)
    {
        f.access.linearValues()[i] = 0.25 * i;
        f.access.workValues()[i] = -0.5 * i;
    }
    f.access.nonZeroCount() = 17;
    const auto smoothed = f.access.smoothedControls();
    double conductances[resistorCount];
    std::copy (std::begin (f.access.conductances()), std::end (f.access.conductances()), conductances);

    f.model->setControls (offDefault, false);

    EXPECT_EQ (f.access.targetControls(), offDefault);
    EXPECT_EQ (f.access.smoothedControls(), smoothed);
    for (int k = 0; k < resistorCount; ++k)
        EXPECT_EQ (f.access.conductances()[k], conductances[k]) << k;
    for (int i = 0; i < matrixCapacity; ++i)
    {
        ASSERT_EQ (f.access.linearValues()[i], 0.25 * i) << i;
        ASSERT_EQ (f.access.workValues()[i], -0.5 * i) << i;
    }
    EXPECT_EQ (f.access.nonZeroCount(), 17);
}

TEST (SetControls, SnapBeforeAnyStructureFillsOnlyTheConductances)
{
    Fixture f;
    CircuitControls controls = offDefault;
    controls[jack1] = 2.4;
    f.model->setControls (controls, true);

    EXPECT_EQ (f.access.targetControls(), controls);
    EXPECT_EQ (f.access.smoothedControls(), controls);

    // The conductances are those of the new controls, not of the defaults.
    Fixture reference;
    reference.access.smoothedControls() = controls;
    reference.access.updatePotentiometers();
    for (int k = 0; k < resistorCount; ++k)
    {
        EXPECT_GT (f.access.conductances()[k], 0.0) << k;
        EXPECT_EQ (f.access.conductances()[k], reference.access.conductances()[k]) << k;
    }
    EXPECT_TRUE (allZero (f.access.linearValues()));
    EXPECT_TRUE (allZero (f.access.workValues()));
    EXPECT_EQ (f.access.nonZeroCount(), 0);
    EXPECT_TRUE (allZero (f.access.unknowns()));
}

TEST (UpdatePotentiometers, LegsAtTheDefaults)
{
    Fixture f;
    f.model->setControls (defaultControls, true);
    const int audioPots[][2] = { { 66, 67 }, { 68, 69 }, { 70, 71 }, { 72, 73 }, { 74, 75 }, { 76, 77 }, { 78, 79 } };
    for (const auto& pot : audioPots)
    {
        // a(0.5) = (81^0.5 - 1) / 80 = 0.1 of the track below the wiper.
        EXPECT_NEAR (f.leg (pot[0]), 450000.0, 1e-9) << pot[0];
        EXPECT_NEAR (f.leg (pot[1]), 50000.0, 1e-9) << pot[1];
    }
    EXPECT_EQ (f.leg (80), 500000.0);          // tremIntensity at 0: all of the track above the wiper
    EXPECT_EQ (f.access.conductances()[81], 100.0); // and the wiper on the floor of 0.01 ohm
    EXPECT_EQ (f.leg (82), 125000.0);          // tunerFrequency at 0.5
    EXPECT_EQ (f.leg (83), 250000.0);          // tremSpeed at 0.5
}

TEST (UpdatePotentiometers, EndsAndMiddlesOfEachKind)
{
    struct Case
    {
        const char* what;
        int control;
        double position;
        int row;
        double ohms; // 0.01 is the floor
    };
    const Case cases[] = {
        // Audio taper: at 1 the upper leg's product comes out at or just below 0.
        { "audio pot at 1, upper", ch1Bass, 1.0, 68, 0.01 },
        { "audio pot at 1, lower", ch1Bass, 1.0, 69, 500000.0 },
        { "audio pot at 0, upper", ch2Volume, 0.0, 72, 500000.0 },
        { "audio pot at 0, lower", ch2Volume, 0.0, 73, 0.01 },
        // a(0.25) = (3 - 1) / 80.
        { "audio pot at 1/4, upper", tunerVolume, 0.25, 78, 487500.0 },
        { "audio pot at 1/4, lower", tunerVolume, 0.25, 79, 12500.0 },
        { "audio pot at 1, lower", ch2Treble, 1.0, 77, 500000.0 },
        // Linear pot.
        { "linear pot at 1, upper", tremIntensity, 1.0, 80, 0.01 },
        { "linear pot at 1, lower", tremIntensity, 1.0, 81, 500000.0 },
        { "linear pot at 0.3, upper", tremIntensity, 0.3, 80, 350000.0 },
        { "linear pot at 0.3, lower", tremIntensity, 0.3, 81, 150000.0 },
        // Rheostats.
        { "tremSpeed at 1", tremSpeed, 1.0, 83, 0.01 },
        { "tremSpeed at 0", tremSpeed, 0.0, 83, 500000.0 },
        { "tunerFrequency at 0", tunerFrequency, 0.0, 82, 250000.0 },
        { "tunerFrequency at 1", tunerFrequency, 1.0, 82, 0.01 },
        { "tunerFrequency at 0.9", tunerFrequency, 0.9, 82, 25000.0 },
        // A control that is not a number parks its legs on the floor.
        { "not a number, lower leg", ch1Treble, std::numeric_limits<double>::quiet_NaN(), 71, 0.01 },
        { "not a number, upper leg", ch1Treble, std::numeric_limits<double>::quiet_NaN(), 70, 0.01 },
    };
    for (const Case& c : cases)
    {
        Fixture f;
        f.applySmoothed (c.control, c.position);
        EXPECT_NEAR (f.leg (c.row), c.ohms, 1e-9 * c.ohms) << c.what;
    }
}

TEST (UpdatePotentiometers, LegsShareTheTrackAndFixedRowsNeverMove)
{
    const int pots[][2] = { { 66, 67 }, { 68, 69 }, { 70, 71 }, { 72, 73 }, { 74, 75 }, { 76, 77 }, { 78, 79 }, { 80, 81 } };
    for (const double x : { 0.0, 0.05, 0.37, 0.5, 0.81, 1.0 })
    {
        Fixture f;
        CircuitControls controls;
        controls.fill (x);
        controls[jack1] = controls[jack2] = 1.0 + 2.0 * x;
        f.model->setControls (controls, true);
        for (int k = 0; k < 66; ++k)
            EXPECT_EQ (f.access.conductances()[k], 1.0 / resistorTable[static_cast<std::size_t> (k)].ohms) << k;
        for (const auto& pot : pots)
        {
            // The wiper divides the track; at an end stop one leg sits on the floor.
            const double upper = f.leg (pot[0]), lower = f.leg (pot[1]);
            const double floor = (upper == 0.01 || lower == 0.01) ? 0.01 : 0.0;
            EXPECT_NEAR (upper + lower, 500000.0 + floor, 1e-9 * 500000.0) << "x " << x << ", rows " << pot[0];
        }
    }
}

TEST (SetControls, SnapOnceAStructureExistsRebuildsTheLinearMatrix)
{
    // A new preparation must not leave the linear matrix of the old controls
    // in place: with a structure, snap reassembles it at once.
    Fixture f;
    f.model->setControls (defaultControls, true);
    f.access.buildStructure();
    ASSERT_GT (f.access.nonZeroCount(), 0);
    f.access.buildLinearMatrix();
    std::vector<double> before (f.access.linearValues(), f.access.linearValues() + f.access.nonZeroCount());

    f.model->setControls (offDefault, true);

    Fixture reference;
    reference.model->setControls (offDefault, true);
    reference.access.buildStructure();
    reference.access.buildLinearMatrix();
    ASSERT_EQ (reference.access.nonZeroCount(), f.access.nonZeroCount());
    bool changed = false;
    for (int i = 0; i < f.access.nonZeroCount(); ++i)
    {
        ASSERT_EQ (f.access.linearValues()[i], reference.access.linearValues()[i]) << i;
        changed |= f.access.linearValues()[i] != before[static_cast<std::size_t> (i)];
    }
    EXPECT_TRUE (changed);
}
