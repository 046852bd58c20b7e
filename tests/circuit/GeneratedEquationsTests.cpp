// The unrolled circuit assembly against the general form, bit for bit: the
// Jacobian, the residual and the pentode stamps, over states that take every
// valve, the rectifier and the core through their regions, with the controls,
// the jacks, the mains phase and the rate varied, and with non-finite unknowns.

#include "CircuitDriver.h"
#include "CircuitModelTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Assembly
{
    std::vector<double> jacobian; // the first nonZeroCount entries of workValues
    std::vector<double> residual;
    std::vector<double> pentodeStamps; // both stamps, currents then derivatives
};

// Same bits, or both NaN: a NaN carries no rounding, and when two NaNs meet in
// a commutative operation the compiler may order the operands either way,
// which decides whose payload survives.
bool sameValue (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

std::string describe (double value)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.17g", value);
    return text;
}

// The index of the first entry that differs, or -1.
int firstDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (! sameValue (a[n], b[n]))
            return static_cast<int> (n);
    return -1;
}

class GeneratedEquations : public ::testing::Test
{
protected:
    GeneratedEquations() : model (std::make_unique<CircuitModel>()), access (*model)
    {
        model->setControls (defaultControls, true);
        model->setSampleRate (192000.0);
    }

    // Leaves in the outputs a value neither form would write, so that an
    // entry the unrolled form forgot to write shows.
    void poisonOutputs()
    {
        for (auto& w : access.workValues())
            w = -7.25e33;
        for (auto& r : access.residual())
            r = -7.25e33;
        for (auto& stamp : access.pentodeStamps())
            stamp = DeviceStamp { { -7.25e33, -7.25e33, -7.25e33 }, {} };
    }

    Assembly collect()
    {
        Assembly a;
        a.jacobian.assign (access.workValues(), access.workValues() + access.nonZeroCount());
        a.residual.assign (access.residual(), access.residual() + unknownCount);
        for (const auto& stamp : access.pentodeStamps())
        {
            a.pentodeStamps.insert (a.pentodeStamps.end(), stamp.currents, stamp.currents + 3);
            for (const auto& row : stamp.derivatives)
                a.pentodeStamps.insert (a.pentodeStamps.end(), row, row + 3);
        }
        return a;
    }

    Assembly evaluateGeneral()
    {
        const bool generated = access.useGeneratedSolver();
        access.useGeneratedSolver() = false;
        poisonOutputs();
        access.evaluateCircuit();
        access.useGeneratedSolver() = generated;
        return collect();
    }

    Assembly evaluateUnrolled()
    {
        poisonOutputs();
        access.evaluateGeneratedCircuit();
        return collect();
    }

    void expectBothFormsAgree (const std::string& state)
    {
        ASSERT_TRUE (access.useGeneratedSolver()) << state << ": the unrolled form is for the stored structure only";
        const Assembly general = evaluateGeneral();
        const Assembly unrolled = evaluateUnrolled();

        const int j = firstDifference (general.jacobian, unrolled.jacobian);
        EXPECT_EQ (j, -1) << state << ": workValues[" << j << "] "
                          << (j >= 0 ? describe (general.jacobian[j]) + " vs " + describe (unrolled.jacobian[j]) : "");
        const int r = firstDifference (general.residual, unrolled.residual);
        EXPECT_EQ (r, -1) << state << ": residual[" << r << "] "
                          << (r >= 0 ? describe (general.residual[r]) + " vs " + describe (unrolled.residual[r]) : "");
        const int p = firstDifference (general.pentodeStamps, unrolled.pentodeStamps);
        EXPECT_EQ (p, -1) << state << ": pentode stamp entry " << p;

        // The dispatch of evaluateCircuit itself.
        poisonOutputs();
        access.evaluateCircuit();
        EXPECT_EQ (firstDifference (collect().residual, general.residual), -1) << state << ": evaluateCircuit with the flag set";
    }

    // Every capacitor charged to its node voltages with a history current,
    // so that the companions' currents do not vanish.
    void chargeCapacitors (std::mt19937& random)
    {
        std::normal_distribution<double> volts (0.0, 2.0), amperes (0.0, 1e-3);
        for (int k = 0; k < capacitorCount; ++k)
        {
            access.capacitorVoltages()[k] += volts (random);
            access.capacitorCurrents()[k] = amperes (random);
        }
    }

    std::unique_ptr<CircuitModel> model;
    CircuitModelTestAccess access;
};

// Named states in each region of the laws; every state is applied on top of
// the prepared operating point.
TEST_F (GeneratedEquations, AgreeInEveryRegionOfTheLaws)
{
    auto& x = access.unknowns();
    auto controls = [this] (std::function<void (CircuitControls&)> change) {
        CircuitControls c = defaultControls;
        change (c);
        model->setControls (c, true);
    };

    struct State
    {
        std::string name;
        std::function<void()> apply;
    };
    const State states[] {
        { "operating point", [] {} },
        { "valves cut off", [&] { x[4] = x[5] - 12.0; x[72] = x[80] - 20.0; x[48] = x[50] - 150.0; x[49] = x[50] - 80.0; } },
        { "grid current", [&] { x[16] = x[9] + 1.2; x[70] = x[71] + 0.7; x[25] = x[77] + 2.0; x[49] = x[50] + 2.5; } },
        { "hard conduction", [&] { x[4] = x[5] + 0.05; x[6] = x[5] + 300.0; x[48] = x[50] + 1.0; x[63] = x[50] + 600.0; } },
        { "plates below cathodes", [&] { x[6] = x[5] - 3.0; x[78] = x[77] - 1.0; x[63] = x[50] - 5.0; x[64] = x[50] + 0.5; } },
        { "screen below cathode", [&] { x[3] = x[50] - 2.0; } },
        { "screen and plate in their fades", [&] { x[3] = x[50] + 0.4; x[63] = x[50] + 0.7; } },
        { "rectifier from +mains", [&] { access.mainsPhase() = pi / 2.0; } },
        { "rectifier from -mains", [&] { access.mainsPhase() = 1.5 * pi; x[2] = 280.0; } },
        { "supply below ground", [&] { x[2] = -30.0; access.mainsPhase() = 0.1; } },
        { "core saturated", [&] { access.coreFlux() = 2.4; access.previousCoreVoltage() = 30.0; x[86] = 40.0; x[87] = 0.05; } },
        { "branch histories", [&] {
              access.previousPrimaryCurrents()[0] = 0.04;
              access.primaryInductorHistories()[1] = 3.0;
              access.speakerInductorHistory() = -1.0;
              access.previousSpeakerCurrent() = 0.3;
              x[84] += 0.01;
              x[85] -= 0.02;
          } },
        { "inputs driven", [&] { access.input1() = 0.8; access.input2() = -1.7; } },
        { "knobs at zero, switches on", [&] { controls ([] (CircuitControls& c) {
              for (int i = 0; i < 13; ++i)
                  c[i] = 0.0;
              c[6] = c[7] = c[10] = 1.0;
          }); } },
        { "knobs at one, switches off", [&] { controls ([] (CircuitControls& c) {
              for (int i = 0; i < 13; ++i)
                  c[i] = 1.0;
              c[6] = c[7] = c[10] = 0.0;
          }); } },
        { "switches part way", [&] { access.smoothedControls()[control::brilliance] = 0.3; access.smoothedControls()[control::standby] = 0.6; access.smoothedControls()[control::tunerOn] = 0.2; access.buildLinearMatrix(); x[73] = 1.5; x[0] = 0.7; } },
        { "NaN node", [&] { x[6] = nan; } },
        { "infinite nodes", [&] { x[2] = inf; x[49] = -inf; } },
        { "NaN branch and history", [&] { x[86] = nan; access.capacitorCurrents()[5] = nan; } },
        { "infinite input", [&] { access.input1() = inf; } },
    };

    const auto prepared = std::make_unique<CircuitModel> (*model);
    for (const auto& s : states)
    {
        *model = *prepared;
        s.apply();
        expectBothFormsAgree (s.name);
    }
}

// The jack ties follow the rounded targets of both channels, including
// targets the clamp of setControls would not let through.
TEST_F (GeneratedEquations, AgreeForEveryJackChoice)
{
    std::mt19937 random (41);
    chargeCapacitors (random);
    access.input1() = 0.25;
    access.input2() = -0.5;
    for (const double jack1 : { 1.0, 1.49, 1.5, 2.0, 2.5, 3.0, 0.0, 7.0, nan })
        for (const double jack2 : { 1.0, 2.0, 3.0, 2.49, -inf })
        {
            access.targetControls()[control::jack1] = jack1;
            access.targetControls()[control::jack2] = jack2;
            access.buildLinearMatrix();
            expectBothFormsAgree ("jacks " + std::to_string (jack1) + ", " + std::to_string (jack2));
        }
}

// The whole mains period, with the supply pulled low enough that each diode
// conducts over part of its half.
TEST_F (GeneratedEquations, AgreeOverTheMainsPeriod)
{
    for (const double supply : { access.unknowns()[2], 250.0, 0.0 })
        for (int n = 0; n < 96; ++n)
        {
            access.unknowns()[2] = supply;
            access.mainsPhase() = 2.0 * pi * n / 96.0;
            expectBothFormsAgree ("supply " + std::to_string (supply) + ", phase step " + std::to_string (n));
        }
}

// Random perturbations of every unknown, the histories and the inputs, from
// small ones around the operating point to ones that throw valves across all
// their regions, at four rates (the companions divide by the step) and with
// random control settings.
TEST_F (GeneratedEquations, AgreeOverRandomStates)
{
    std::mt19937 random (43);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto prepared = std::make_unique<CircuitModel> (*model);

    for (const double rate : { 192000.0, 176400.0, 100000.0, 44100.0 })
    {
        *model = *prepared;
        model->setSampleRate (rate);
        const auto atRate = std::make_unique<CircuitModel> (*model);

        for (int trial = 0; trial < 400; ++trial)
        {
            *model = *atRate;
            const double scale = std::pow (10.0, -3.0 + 5.0 * unit (random)); // 1 mV to 100 V
            std::normal_distribution<double> volts (0.0, scale);
            auto& x = access.unknowns();
            for (int n = 0; n < nodeCount; ++n)
                x[n] += volts (random);
            for (int u = nodeCount; u < unknownCount; ++u)
                x[u] += volts (random) * 1e-3;
            chargeCapacitors (random);
            access.input1() = volts (random) * 0.1;
            access.input2() = volts (random) * 0.1;
            access.mainsPhase() = 2.0 * pi * unit (random);
            access.coreFlux() = (unit (random) - 0.5) * 6.0;
            access.previousCoreVoltage() = volts (random);
            access.previousPrimaryCurrents()[0] = volts (random) * 1e-3;
            access.primaryInductorHistories()[1] = volts (random) * 0.1;
            access.speakerInductorHistory() = volts (random) * 0.01;
            // The other histories too, so that every term of the branch rows
            // counts and a change in the order of their sum shows.
            access.previousPrimaryCurrents()[1] = volts (random) * 1e-3;
            access.primaryInductorHistories()[0] = volts (random) * 0.1;
            access.previousSpeakerCurrent() = volts (random) * 0.1;

            if (trial % 5 == 0)
            {
                CircuitControls c;
                for (int i = 0; i < controlCount; ++i)
                    c[i] = i >= 13 ? 1.0 + 2.0 * unit (random) : unit (random);
                model->setControls (c, true);
            }
            // Every other trial starts from a linear part of arbitrary values
            // as small as the valves' own entries, so that a change in the
            // order of the additions into one entry changes its rounding.
            if (trial % 2 == 1)
                for (int n = 0; n < access.nonZeroCount(); ++n)
                    access.linearValues()[n] = (unit (random) - 0.5) * std::pow (10.0, -6.0 * unit (random));
            expectBothFormsAgree ("rate " + std::to_string (rate) + ", trial " + std::to_string (trial));
            if (HasFailure())
                return;
        }
    }
}

// The states the Newton iteration actually settles in, while a loud tone
// drives the amplifier into clipping and the controls glide.
TEST (GeneratedEquationsWhileRunning, AgreeOnEverySettledSample)
{
    CircuitDriver driver (192000.0);
    CircuitModelTestAccess access (driver.model());
    const auto tone = sineWave (5.0, 440.0, 192000.0, 1500);

    auto compare = [&] (const std::string& phase) {
        for (std::size_t n = 0; n < tone.size(); ++n)
        {
            driver.step (tone[n], -tone[n]);
            ASSERT_TRUE (access.useGeneratedSolver());

            access.useGeneratedSolver() = false;
            access.evaluateCircuit();
            access.useGeneratedSolver() = true;
            const std::vector<double> generalJacobian (access.workValues(), access.workValues() + access.nonZeroCount());
            const std::vector<double> generalResidual (access.residual(), access.residual() + unknownCount);

            access.evaluateGeneratedCircuit();
            const std::vector<double> jacobian (access.workValues(), access.workValues() + access.nonZeroCount());
            const std::vector<double> residual (access.residual(), access.residual() + unknownCount);
            ASSERT_EQ (firstDifference (generalJacobian, jacobian), -1) << phase << ", sample " << n;
            ASSERT_EQ (firstDifference (generalResidual, residual), -1) << phase << ", sample " << n;
        }
    };

    compare ("default controls");
    CircuitControls turned = defaultControls;
    turned[control::ch1Volume] = 1.0;
    turned[control::brilliance] = 1.0;
    turned[control::tunerOn] = 1.0;
    turned[control::jack1] = 3.0;
    driver.setControls (turned);
    compare ("controls gliding");
}

// With the flag cleared the general form addresses the matrix through the
// structure members, whatever they hold; the unrolled form keeps the stored
// structure's constants. Exchanging the pivot steps of two unknowns, with
// positionMap relabelled to match, keeps every Jacobian position and moves
// only the two residual rows.
TEST_F (GeneratedEquations, GeneralFormFollowsTheStructureMembers)
{
    access.input1() = 0.5; // so that the two rows differ
    const Assembly unrolled = evaluateUnrolled();

    const int32_t u = 17, v = 40; // two jack nodes
    auto& permutation = access.permutation();
    const int32_t stepU = permutation[u], stepV = permutation[v];
    auto relabel = [&] (int32_t step) { return step == stepU ? stepV : step == stepV ? stepU : step; };
    int32_t original[unknownCount][unknownCount];
    std::memcpy (original, access.positionMap(), sizeof original);
    for (int i = 0; i < unknownCount; ++i)
        for (int j = 0; j < unknownCount; ++j)
            access.positionMap()[i][j] = original[relabel (i)][relabel (j)];
    std::swap (permutation[u], permutation[v]);

    const Assembly general = evaluateGeneral();
    EXPECT_EQ (firstDifference (general.jacobian, unrolled.jacobian), -1);
    ASSERT_NE (unrolled.residual[stepU], unrolled.residual[stepV]);
    for (int k = 0; k < unknownCount; ++k)
        EXPECT_TRUE (sameValue (general.residual[k], unrolled.residual[relabel (k)])) << k;
}

} // namespace
} // namespace tovek
