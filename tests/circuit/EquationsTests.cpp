// The circuit equations: the whole Jacobian against finite differences of the
// residual in every operating region of the valves, the rectifier and the core,
// and the values of the linear part, the switches, the jack ties and the
// transformer rows.

#include "CircuitModelTestAccess.h"
#include "OperatingPoint.h"
#include "RectifierLaw.h"
#include "TriodeLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

constexpr double pi = 3.141592653589793;

class CircuitEquations : public ::testing::Test
{
protected:
    CircuitEquations() : model (std::make_unique<CircuitModel>()), access (*model)
    {
        model->setControls (defaultControls, true);
        access.buildStructure();
        access.buildLinearMatrix();
    }

    double V (int32_t code)
    {
        if (code >= 0)
            return access.unknowns()[code];
        if (code == inputSource1)
            return access.input1();
        if (code == inputSource2)
            return access.input2();
        return 0.0;
    }

    // The quiescent node voltages, the power valves' plate currents in the
    // primary halves, and capacitors that hold their voltages without current.
    void loadOperatingPoint()
    {
        for (int n = 0; n < nodeCount; ++n)
            access.unknowns()[n] = operatingPoint[n];
        for (int r = 0; r < pentodeCount; ++r)
        {
            const auto& p = pentodeTable[r];
            const double vk = V (p.cathode);
            access.unknowns()[primaryCurrentA + r] =
                pentodeCurrents (V (p.plate) - vk, V (p.grid) - vk, V (p.screen) - vk, access.pentodeParameters()).currents[0];
        }
        for (int k = 0; k < capacitorCount; ++k)
        {
            access.capacitorVoltages()[k] = V (capacitorTable[k].nodeA) - V (capacitorTable[k].nodeB);
            access.capacitorCurrents()[k] = 0.0;
        }
    }

    void setSwitchesAndJacks (double s6, double s7, double s10, double jack1, double jack2)
    {
        access.smoothedControls()[control::brilliance] = s6;
        access.smoothedControls()[control::standby] = s7;
        access.smoothedControls()[control::tunerOn] = s10;
        access.targetControls()[control::jack1] = jack1;
        access.targetControls()[control::jack2] = jack2;
        access.buildLinearMatrix();
    }

    struct Evaluation
    {
        std::vector<double> residual; // by unknown
        std::vector<double> jacobian; // row-major by unknown
    };

    Evaluation evaluate()
    {
        access.evaluateCircuit();
        Evaluation e { std::vector<double> (unknownCount), std::vector<double> (unknownCount * unknownCount) };
        for (int u = 0; u < unknownCount; ++u)
        {
            e.residual[u] = access.residualOf (u);
            for (int w = 0; w < unknownCount; ++w)
                e.jacobian[u * unknownCount + w] = access.jacobian (u, w);
        }
        return e;
    }

    // Every entry of J, stored or structurally zero, against the central
    // difference of F. The tolerance allows the rounding of F (relative to the
    // largest current in the row) and the curvature of the laws.
    void expectJacobianMatchesResidual (const std::string& state)
    {
        const auto at = evaluate();
        const auto again = evaluate();
        ASSERT_TRUE (std::memcmp (at.residual.data(), again.residual.data(), sizeof (double) * unknownCount) == 0)
            << state << ": evaluation must keep nothing between calls";

        std::vector<double> rowScale (unknownCount, 0.0);
        for (int u = 0; u < unknownCount; ++u)
            for (int w = 0; w < unknownCount; ++w)
                rowScale[u] = std::max (rowScale[u], std::fabs (at.jacobian[u * unknownCount + w]));

        int compared = 0;
        for (int w = 0; w < unknownCount; ++w)
        {
            double& x = access.unknowns()[w];
            const double x0 = x;
            const double h = 1e-6 * std::max (1.0, std::fabs (x0));
            x = x0 + h;
            const auto plus = evaluate();
            const double up = x;
            x = x0 - h;
            const auto minus = evaluate();
            const double down = x;
            x = x0;

            for (int u = 0; u < unknownCount; ++u)
            {
                const double difference = (plus.residual[u] - minus.residual[u]) / (up - down);
                const double analytic = at.jacobian[u * unknownCount + w];
                const double tolerance = 1e-5 * std::fabs (analytic) + 1e-8 * rowScale[u] + 1e-12;
                EXPECT_NEAR (difference, analytic, tolerance) << state << ": d F(" << u << ") / d x" << w;
                ++compared;
            }
        }
        EXPECT_EQ (compared, unknownCount * unknownCount);
    }

    std::unique_ptr<CircuitModel> model;
    CircuitModelTestAccess access;
};

TEST_F (CircuitEquations, JacobianIsTheDerivativeOfTheResidual)
{
    struct State
    {
        std::string name;
        std::function<void()> apply;
        std::function<bool()> reached; // the state really is in the region it names
    };

    auto triode = [this] (int row) {
        const auto& t = triodeTable[row];
        return triodeCurrents (V (t.plate) - V (t.cathode), V (t.grid) - V (t.cathode));
    };
    auto pentode = [this] (int row) {
        const auto& p = pentodeTable[row];
        const double vk = V (p.cathode);
        return pentodeCurrents (V (p.plate) - vk, V (p.grid) - vk, V (p.screen) - vk, access.pentodeParameters());
    };
    // The diode fed by the source at the mains peak (+v_m at a quarter period,
    // -v_m at three quarters).
    auto rectifierConducts = [this] {
        return rectifierCurrent (420.7893062617983 - V (2), 99.56232556926368).value > 1e-3;
    };
    auto& x = access.unknowns();

    const State states[] {
        { "operating point", [] {}, [&] { return triode (0).currents[0] > 1e-5 && pentode (0).currents[0] > 1e-3; } },
        { "valves cut off",
          [&] {
              x[4] = x[5] - 12.0;   // triode 0
              x[72] = x[80] - 20.0; // triode 6
              x[48] = x[50] - 150.0; // pentode 0
          },
          [&] { return triode (0).currents[0] == 0.0 && triode (6).currents[0] == 0.0 && pentode (0).currents[0] < 1e-9; } },
        { "grid current",
          [&] {
              x[16] = x[9] + 1.2;  // triode 1
              x[70] = x[71] + 0.7; // triode 8
              x[49] = x[50] + 2.5; // pentode 1's control-grid diode
          },
          [&] { return triode (1).currents[1] > 1e-5 && triode (8).currents[1] > 1e-5 && pentode (1).currents[1] > 1e-4; } },
        { "plate below cathode",
          [&] { x[6] = x[5] - 3.0; x[63] = x[50] - 5.0; },
          [&] { return triode (0).currents[0] == 0.0 && pentode (0).currents[0] == 0.0; } },
        { "rectifier from +mains", [&] { access.mainsPhase() = pi / 2.0; }, rectifierConducts },
        { "rectifier from -mains", [&] { access.mainsPhase() = 1.5 * pi; x[2] = 280.0; }, rectifierConducts },
        { "core saturated",
          [&] { access.coreFlux() = 2.4; access.previousCoreVoltage() = 30.0; x[86] = 40.0; x[87] = 0.05; },
          [&] { return access.coreFlux() / 1.5 > 1.0; } },
        { "switches part way, jacks 2 and 3",
          [&] { setSwitchesAndJacks (0.3, 0.6, 0.2, 2.0, 3.0); x[73] = 1.5; x[0] = 0.7; x[72] += 0.4; },
          [] { return true; } },
        { "signal everywhere",
          [&] {
              std::mt19937 random (29);
              std::normal_distribution<double> volts (0.0, 1.5);
              for (int n = 0; n < nodeCount; ++n)
                  x[n] += volts (random);
              x[84] += 0.01;
              x[85] -= 0.01;
              x[86] = 12.0;
              x[87] = 0.2;
              access.input1() = 0.3;
              access.input2() = -0.2;
              access.previousPrimaryCurrents()[0] = 0.04;
              access.primaryInductorHistories()[1] = 3.0;
              access.speakerInductorHistory() = -1.0;
          },
          [] { return true; } },
    };

    const auto pristine = std::make_unique<CircuitModel> (*model);
    for (const auto& s : states)
    {
        *model = *pristine;
        loadOperatingPoint();
        s.apply();
        ASSERT_TRUE (s.reached()) << s.name;
        expectJacobianMatchesResidual (s.name);
    }
}

TEST_F (CircuitEquations, LinearPartOfTheTransformerAndLoudspeakerRows)
{
    // T = 1/192000: Lp = 1920, Ls = 192.
    for (int n = 0; n < access.nonZeroCount(); ++n)
        ASSERT_EQ (access.workValues()[n], access.linearValues()[n]) << n;

    struct Entry
    {
        int row, column;
        double value;
    };
    const Entry entries[] {
        { 84, 84, -2020.0 }, { 85, 85, -2020.0 }, { 87, 87, -200.15 }, { 86, 86, 0.0 },
        { 2, 84, 1.0 }, { 2, 85, 1.0 }, { 63, 84, -1.0 }, { 64, 85, -1.0 },
        { 84, 2, 1.0 }, { 84, 63, -1.0 }, { 84, 86, -0.5 },
        { 85, 2, 1.0 }, { 85, 64, -1.0 }, { 85, 86, 0.5 },
        { 86, 84, -0.5 }, { 86, 85, 0.5 }, { 86, 87, 0.034815531191127624 }, { 87, 86, 0.034815531191127624 },
        { 84, 85, 0.0 }, { 87, 84, 0.0 }, { 63, 86, 0.0 },
    };
    for (const auto& e : entries)
    {
        ASSERT_GE (access.position (e.row, e.column), 0);
        EXPECT_DOUBLE_EQ (access.linearValues()[access.position (e.row, e.column)], e.value) << e.row << ", " << e.column;
    }

    // The core's own entry comes from the evaluation: at zero flux T/60.
    loadOperatingPoint();
    access.coreFlux() = 0.0;
    access.previousCoreVoltage() = 0.0;
    access.unknowns()[coreVoltage] = 0.0;
    access.evaluateCircuit();
    EXPECT_DOUBLE_EQ (access.jacobian (86, 86), 8.680555555555555e-08);
}

// The branch equations as the physics reads them: each primary half is a
// resistance, an inductance and half the core voltage in series; the core
// balances magnetising current, secondary current and the halves' imbalance;
// the loudspeaker is a resistance and an inductance on the secondary.
TEST_F (CircuitEquations, TransformerAndLoudspeakerResiduals)
{
    loadOperatingPoint();
    auto& x = access.unknowns();
    const double v2 = x[2], v63 = x[63], v64 = x[64];

    x[84] = x[85] = x[86] = x[87] = 0.0;
    access.coreFlux() = 0.9;
    access.evaluateCircuit();
    EXPECT_EQ (access.residualOf (84), v2 - v63);
    EXPECT_EQ (access.residualOf (85), v2 - v64);
    EXPECT_DOUBLE_EQ (access.residualOf (86), (0.9 / 30.0) * (1.0 + std::pow (0.9 / 1.5, 4)));
    EXPECT_EQ (access.residualOf (87), 0.0);

    // Steady currents: the inductances hold no voltage, only the resistances drop.
    const double n = 28.7228132327;
    x[84] = access.previousPrimaryCurrents()[0] = 0.06;
    x[85] = access.previousPrimaryCurrents()[1] = 0.02;
    x[87] = access.previousSpeakerCurrent() = 0.5;
    x[86] = 8.15 * 0.5 * n; // secondary voltage 4.075 V referred to the primary
    access.coreFlux() = 0.0;
    access.previousCoreVoltage() = -x[86]; // flux integral back at zero
    access.evaluateCircuit();
    EXPECT_NEAR (access.residualOf (84), v2 - v63 - 100.0 * 0.06 - 0.5 * x[86], 1e-9);
    EXPECT_NEAR (access.residualOf (85), v2 - v64 - 100.0 * 0.02 + 0.5 * x[86], 1e-9);
    EXPECT_NEAR (access.residualOf (86), 0.5 / n - (0.06 - 0.02) * 0.5, 1e-15);
    EXPECT_NEAR (access.residualOf (87), 0.0, 1e-12);

    // An inductor history is a voltage source in its loop, entering F as it stands.
    const double before = access.residualOf (84);
    access.primaryInductorHistories()[0] = 2.5;
    access.evaluateCircuit();
    EXPECT_NEAR (access.residualOf (84) - before, 2.5, 1e-12);
}

TEST_F (CircuitEquations, SwitchConductancesFollowTheSmoothedControls)
{
    struct Case
    {
        double brilliance, standby, tunerOn;
    };
    // All three switch conductances absent: the network's own diagonal.
    setSwitchesAndJacks (0.0, 0.0, 1.0, 1.0, 1.0);
    const double own0 = access.jacobian (0, 0), own72 = access.jacobian (72, 72), own73 = access.jacobian (73, 73);
    EXPECT_DOUBLE_EQ (own0, 0.0384); // only capacitor row 21's companion 2 C / T

    for (const Case c : { Case { 0.0, 0.0, 0.0 }, Case { 1.0, 1.0, 1.0 }, Case { 0.25, 0.5, 0.75 }, Case { 1.0, 0.0, 0.0 } })
    {
        setSwitchesAndJacks (c.brilliance, c.standby, c.tunerOn, 1.0, 1.0);
        EXPECT_NEAR (access.jacobian (0, 0) - own0, 100.0 * c.brilliance, 1e-12);
        EXPECT_NEAR (access.jacobian (72, 72) - own72, 100.0 * c.standby, 1e-12);
        EXPECT_NEAR (access.jacobian (73, 73) - own73, 100.0 * (1.0 - c.tunerOn), 1e-12);

        // The same conductances in the currents: 1 V on each switch node.
        loadOperatingPoint();
        access.unknowns()[0] = access.unknowns()[72] = access.unknowns()[73] = 0.0;
        access.evaluateCircuit();
        const double f0 = access.residualOf (0), f72 = access.residualOf (72), f73 = access.residualOf (73);
        access.unknowns()[0] = access.unknowns()[72] = access.unknowns()[73] = 1.0;
        access.evaluateCircuit();
        EXPECT_NEAR (access.residualOf (0) - f0, access.jacobian (0, 0), 1e-9);
        EXPECT_NEAR (access.residualOf (72) - f72 - 100.0 * c.standby, own72, 1e-6);
        EXPECT_NEAR (access.residualOf (73) - f73 - 100.0 * (1.0 - c.tunerOn), own73, 1e-3);
    }
}

// The jack choice rounds the target half up; only the chosen node is tied to
// its channel's source, and the source reaches the network through the tie alone.
TEST_F (CircuitEquations, JackTiesFollowTheRoundedTargets)
{
    struct Case
    {
        double target;
        int choice;
    };
    for (const Case c : { Case { 1.0, 1 }, Case { 1.49, 1 }, Case { 1.5, 2 }, Case { 2.49, 2 }, Case { 2.5, 3 }, Case { 3.0, 3 } })
    {
        setSwitchesAndJacks (0.0, 0.0, 0.0, c.target, c.target);
        loadOperatingPoint();
        access.input1() = 0.0;
        access.input2() = 0.0;
        access.evaluateCircuit();
        double quiet[unknownCount];
        for (int u = 0; u < unknownCount; ++u)
            quiet[u] = access.residualOf (u);
        access.input1() = 0.25;
        access.input2() = -0.5;
        access.evaluateCircuit();

        for (int j = 0; j < 3; ++j)
        {
            const bool chosen = j + 1 == c.choice;
            const int node1 = channel1JackNodes[j], node2 = channel2JackNodes[j];
            EXPECT_EQ (access.jacobian (node1, node1) > 100.0, chosen) << c.target;
            EXPECT_EQ (access.jacobian (node2, node2) > 100.0, chosen) << c.target;
            EXPECT_NEAR (access.residualOf (node1) - quiet[node1], chosen ? -25.0 : 0.0, 1e-12) << c.target;
            EXPECT_NEAR (access.residualOf (node2) - quiet[node2], chosen ? 50.0 : 0.0, 1e-12) << c.target;
        }
        for (int u = 0; u < unknownCount; ++u)
        {
            const bool jackNode = (u >= 17 && u <= 19) || (u >= 39 && u <= 41);
            if (! jackNode)
                EXPECT_EQ (access.residualOf (u), quiet[u]) << "source leaked into F(" << u << ")";
        }
    }
}

// Both diodes feed node 2 alone: each conducts current into it at its own
// half of the mains period, the same current at the same source voltage.
TEST_F (CircuitEquations, RectifierFeedsTheSupplyNode)
{
    loadOperatingPoint();
    access.mainsPhase() = 0.0;
    access.evaluateCircuit();
    const double idleF = access.residualOf (2), idleJ = access.jacobian (2, 2);
    double idleOthers[unknownCount];
    for (int u = 0; u < unknownCount; ++u)
        idleOthers[u] = access.residualOf (u);

    const auto diode = rectifierCurrent (420.7893062617983 - access.unknowns()[2], 99.56232556926368);
    ASSERT_GT (diode.value, 0.0);
    for (const double phase : { pi / 2.0, 1.5 * pi })
    {
        access.mainsPhase() = phase;
        access.evaluateCircuit();
        EXPECT_NEAR (access.residualOf (2) - idleF, -diode.value, 1e-12 * diode.value) << phase;
        EXPECT_NEAR (access.jacobian (2, 2) - idleJ, diode.slope, 1e-12 * diode.slope) << phase;
        for (int u = 0; u < unknownCount; ++u)
            if (u != 2)
                EXPECT_EQ (access.residualOf (u), idleOthers[u]) << phase;
    }
}

// A valve's currents are conserved (the reference terminal carries minus their
// sum), and depend only on voltage differences (every row of its stamp sums
// to zero across the terminals and the reference).
TEST_F (CircuitEquations, DeviceStampConservesCurrent)
{
    DeviceStamp stamp;
    std::mt19937 random (31);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (int i = 0; i < 3; ++i)
    {
        stamp.currents[i] = value (random);
        for (int j = 0; j < 3; ++j)
            stamp.derivatives[i][j] = value (random);
    }

    auto clear = [this] {
        for (auto& w : access.workValues())
            w = 0.0;
        for (auto& r : access.residual())
            r = 0.0;
    };

    // Pentode 0: plate 63, grid 48, screen 3, cathode 50.
    clear();
    access.stampDevice (63, 48, 50, 3, stamp, 3);
    const int terminals[] { 63, 48, 3, 50 };
    double currentSum = 0.0;
    for (const int a : terminals)
    {
        currentSum += access.residualOf (a);
        double rowSum = 0.0;
        for (const int b : terminals)
            rowSum += access.jacobian (a, b);
        EXPECT_NEAR (rowSum, 0.0, 1e-15) << a;
    }
    EXPECT_NEAR (currentSum, 0.0, 1e-15);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (access.jacobian (terminals[i], terminals[j]), stamp.derivatives[i][j]);

    // A triode with its cathode at ground: no reference row or column, and its
    // third terminal (here node 5) is never read.
    clear();
    access.stampDevice (6, 4, groundNode, 5, stamp, 2);
    EXPECT_EQ (access.residualOf (6), stamp.currents[0]);
    EXPECT_EQ (access.residualOf (4), stamp.currents[1]);
    EXPECT_EQ (access.jacobian (6, 4), stamp.derivatives[0][1]);
    for (int u = 0; u < unknownCount; ++u)
    {
        EXPECT_EQ (access.jacobian (5, u), 0.0);
        EXPECT_EQ (access.jacobian (u, 5), 0.0);
        if (u != 6 && u != 4)
            EXPECT_EQ (access.residualOf (u), 0.0) << u;
    }
}

// stampDevice against its definition written out literally (every entry
// addressed through positionMap and permutation, in the stated order), bit for
// bit, on top of arbitrary values so that the order of the additions shows.
TEST_F (CircuitEquations, DeviceStampAddsInTheDefinedOrder)
{
    struct Case
    {
        int32_t t0, t1, reference, t2, count;
    };
    const Case cases[] {
        { 63, 48, 50, 3, 3 },        // pentode 0
        { 6, 4, 5, groundNode, 2 },  // triode 0
        { 1, 56, 5, groundNode, 2 }, // triode 10, sharing triode 0's cathode
        { 6, 4, groundNode, 5, 2 },  // reference without an unknown
        { 63, groundNode, 50, 3, 3 },
        { 78, 78, 77, groundNode, 2 }, // two terminals on one node
    };

    std::mt19937 random (37);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (const auto& c : cases)
    {
        DeviceStamp stamp;
        for (int i = 0; i < 3; ++i)
        {
            stamp.currents[i] = value (random) * 1e-3;
            for (int j = 0; j < 3; ++j)
                stamp.derivatives[i][j] = value (random) * 1e-3;
        }
        for (int n = 0; n < access.nonZeroCount(); ++n)
            access.workValues()[n] = value (random) * 1e3;
        for (auto& r : access.residual())
            r = value (random) * 1e3;

        std::vector<double> values (access.workValues(), access.workValues() + matrixCapacity);
        std::vector<double> residual (access.residual(), access.residual() + unknownCount);
        auto J = [&] (int32_t u, int32_t w) -> double& { return values[access.position (u, w)]; };
        auto F = [&] (int32_t u) -> double& { return residual[access.permutation()[u]]; };
        const int32_t t[3] { c.t0, c.t1, c.t2 };
        const int32_t r = c.reference;
        for (int i = 0; i < c.count; ++i)
        {
            const int32_t a = t[i];
            if (a >= 0)
                F (a) += stamp.currents[i];
            if (r >= 0)
                F (r) -= stamp.currents[i];
            for (int j = 0; j < c.count; ++j)
            {
                const int32_t b = t[j];
                const double d = stamp.derivatives[i][j];
                if (a >= 0 && b >= 0)
                    J (a, b) += d;
                if (a >= 0 && r >= 0)
                    J (a, r) -= d;
                if (r >= 0 && b >= 0)
                    J (r, b) -= d;
                if (r >= 0)
                    J (r, r) += d;
            }
        }

        access.stampDevice (c.t0, c.t1, c.reference, c.t2, stamp, c.count);
        EXPECT_EQ (0, std::memcmp (values.data(), access.workValues(), sizeof (double) * matrixCapacity)) << c.t0 << ", " << c.t1;
        EXPECT_EQ (0, std::memcmp (residual.data(), access.residual(), sizeof (double) * unknownCount)) << c.t0 << ", " << c.t1;
    }
}

// The model as the processor prepares it, at the stored operating point: a
// DC solution, so every node balances except the supply node, whose load is
// not yet met by the rectifier (off at mainsPhase 0) or the reservoir
// capacitor (no history current yet).
TEST (CircuitEquationsAtStart, OperatingPointBalancesAllButTheSupplyNode)
{
    auto model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access (*model);
    model->setControls (defaultControls, true);
    model->setSampleRate (192000.0);
    access.evaluateCircuit();

    EXPECT_NEAR (access.residualOf (2), 0.10630946029117021, 1e-12);
    for (int u = 0; u < unknownCount; ++u)
        if (u != 2)
            EXPECT_LT (std::fabs (access.residualOf (u)), 2e-7) << "F(" << u << ")";

    EXPECT_NEAR (access.jacobian (2, 2), 7.681, 1e-9);
    EXPECT_NEAR (access.jacobian (0, 0), 0.0384, 1e-15);
    EXPECT_NEAR (access.jacobian (73, 73), 100.00768014705882, 1e-11);
    EXPECT_NEAR (access.jacobian (17, 17), 100.00002127659575, 1e-11);
    EXPECT_NEAR (access.jacobian (39, 39), 100.00002127659575, 1e-11);
    EXPECT_LT (access.jacobian (72, 72), 1.0); // no standby conductance
}

} // namespace
} // namespace tovek
