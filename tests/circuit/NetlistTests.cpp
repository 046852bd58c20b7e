// Invariants of the amplifier netlist that the rest of the simulation relies
// on: the row counts that size the model's arrays, full use of the node
// numbers, the plates on the transformer ends, and the potentiometer rows.

#include "CircuitModelTestAccess.h"
#include "Netlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace tovek;

namespace
{

bool isNode (int32_t code)
{
    return code >= 0 && code < nodeCount;
}

// Every terminal of every row, with what kind of terminal it is.
enum class Terminal { resistor, capacitor, triode, pentodePlate, pentodeOther };

struct Use
{
    int32_t node;
    Terminal terminal;
};

std::vector<Use> allTerminals()
{
    std::vector<Use> uses;
    for (const auto& r : resistorTable)
        for (const int32_t n : { r.nodeA, r.nodeB })
            uses.push_back ({ n, Terminal::resistor });
    for (const auto& c : capacitorTable)
        for (const int32_t n : { c.nodeA, c.nodeB })
            uses.push_back ({ n, Terminal::capacitor });
    for (const auto& t : triodeTable)
        for (const int32_t n : { t.plate, t.grid, t.cathode })
            uses.push_back ({ n, Terminal::triode });
    for (const auto& p : pentodeTable)
    {
        uses.push_back ({ p.plate, Terminal::pentodePlate });
        for (const int32_t n : { p.grid, p.cathode, p.screen })
            uses.push_back ({ n, Terminal::pentodeOther });
    }
    return uses;
}

} // namespace

TEST (Netlist, RowCountsAndStoredView)
{
    EXPECT_EQ (resistorTable.size(), 84u);
    EXPECT_EQ (capacitorTable.size(), 38u);
    EXPECT_EQ (triodeTable.size(), 11u);
    EXPECT_EQ (pentodeTable.size(), 2u);

    const NetlistView view = storedNetlist();
    EXPECT_EQ (view.resistors.count, 84u);
    EXPECT_EQ (view.capacitors.count, 38u);
    EXPECT_EQ (view.triodes.count, 11u);
    EXPECT_EQ (view.pentodes.count, 2u);
    EXPECT_EQ (view.resistors.rows, resistorTable.data());
    EXPECT_EQ (view.capacitors.rows, capacitorTable.data());
    EXPECT_EQ (view.triodes.rows, triodeTable.data());
    EXPECT_EQ (view.pentodes.rows, pentodeTable.data());
}

TEST (Netlist, NodeCodesCoverEveryNodeAndOnlyGround)
{
    std::set<int32_t> used;
    for (const Use& use : allTerminals())
    {
        // The input sources reach the network only through the jack ties.
        if (! isNode (use.node))
        {
            EXPECT_EQ (use.node, groundNode);
            EXPECT_TRUE (use.terminal == Terminal::resistor || use.terminal == Terminal::capacitor)
                << "a valve terminal must be a node";
            continue;
        }
        used.insert (use.node);
    }
    EXPECT_EQ (used.size(), static_cast<std::size_t> (nodeCount));

    // A two-terminal row between a node and itself would stamp nothing.
    for (const auto& r : resistorTable)
        EXPECT_NE (r.nodeA, r.nodeB);
    for (const auto& c : capacitorTable)
        EXPECT_NE (c.nodeA, c.nodeB);
}

TEST (Netlist, TransformerEndsAreOnlyPentodePlates)
{
    // Nodes 63 and 64 have no equation of their own in the network: the
    // primary currents 84 and 85 enter there, so nothing else may touch them.
    for (const Use& use : allTerminals())
    {
        if (use.node == 63 || use.node == 64)
        {
            EXPECT_EQ (use.terminal, Terminal::pentodePlate) << "node " << use.node;
        }
    }
    EXPECT_EQ (pentodeTable[0].plate, 63);
    EXPECT_EQ (pentodeTable[1].plate, 64);
    // Both halves share cathode and screen, as a push-pull pair does.
    EXPECT_EQ (pentodeTable[0].cathode, pentodeTable[1].cathode);
    EXPECT_EQ (pentodeTable[0].screen, pentodeTable[1].screen);
}

TEST (Netlist, ControlledRowsAndTheirTapers)
{
    // Fixed rows first, then the legs; each pot is an upper and a lower leg
    // of one control that meet at the wiper.
    for (int k = 0; k < 66; ++k)
    {
        const ResistorEntry& r = resistorTable[static_cast<std::size_t> (k)];
        EXPECT_EQ (r.control, -1) << k;
        EXPECT_EQ (r.taper, fixedResistor) << k;
        EXPECT_EQ (r.potOhms, 0.0) << k;
        EXPECT_GT (r.ohms, 0.0) << k;
    }

    struct Pot
    {
        int upperRow, lowerRow, control;
        int32_t upperTaper, lowerTaper;
        double potOhms;
    };
    const Pot pots[] = {
        { 66, 67, control::ch1Volume, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 68, 69, control::ch1Bass, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 70, 71, control::ch1Treble, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 72, 73, control::ch2Volume, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 74, 75, control::ch2Bass, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 76, 77, control::ch2Treble, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 78, 79, control::tunerVolume, audioUpperLeg, audioLowerLeg, 500000.0 },
        { 80, 81, control::tremIntensity, linearUpperLeg, linearLowerLeg, 500000.0 },
    };
    for (const Pot& pot : pots)
    {
        const ResistorEntry& upper = resistorTable[static_cast<std::size_t> (pot.upperRow)];
        const ResistorEntry& lower = resistorTable[static_cast<std::size_t> (pot.lowerRow)];
        SCOPED_TRACE ("pot rows " + std::to_string (pot.upperRow) + ", " + std::to_string (pot.lowerRow));
        EXPECT_EQ (upper.control, pot.control);
        EXPECT_EQ (lower.control, pot.control);
        EXPECT_EQ (upper.taper, pot.upperTaper);
        EXPECT_EQ (lower.taper, pot.lowerTaper);
        EXPECT_EQ (upper.potOhms, pot.potOhms);
        EXPECT_EQ (lower.potOhms, pot.potOhms);
        EXPECT_EQ (upper.nodeB, lower.nodeA) << "the legs meet at the wiper";
    }

    struct Rheostat
    {
        int row, control;
        double potOhms;
    };
    for (const Rheostat& r : { Rheostat { 82, control::tunerFrequency, 250000.0 }, Rheostat { 83, control::tremSpeed, 500000.0 } })
    {
        const ResistorEntry& row = resistorTable[static_cast<std::size_t> (r.row)];
        EXPECT_EQ (row.control, r.control) << r.row;
        EXPECT_EQ (row.taper, rheostat) << r.row;
        EXPECT_EQ (row.potOhms, r.potOhms) << r.row;
        EXPECT_EQ (row.nodeB, groundNode) << r.row;
    }

    // The audio-taper rows are those of the seven pots with the audio law.
    std::set<int32_t> audioControls;
    for (const auto& r : resistorTable)
        if (followsAudioLaw (r.taper))
            audioControls.insert (r.control);
    EXPECT_EQ (audioControls, (std::set<int32_t> { control::ch1Volume, control::ch1Bass, control::ch1Treble, control::ch2Volume,
                                                 control::ch2Bass, control::ch2Treble, control::tunerVolume }));
}

TEST (Netlist, ControlledOhmsAreTheLegsAtTheDefaults)
{
    auto model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access (*model);
    access.updatePotentiometers(); // the constructor's smoothed controls are the defaults
    for (int k = 66; k < resistorCount; ++k)
    {
        const double leg = 1.0 / access.conductances()[k];
        const double ohms = resistorTable[static_cast<std::size_t> (k)].ohms;
        EXPECT_NEAR (leg, ohms, 1e-9 * ohms) << "row " << k;
    }
}

TEST (Netlist, SupplyCapacitorsAndJackNetworks)
{
    // Three supply capacitors are stored as the double products of their
    // microfarads, one unit below the decimal value.
    EXPECT_EQ (capacitorTable[18].farads, 20 * 1e-6);
    EXPECT_EQ (capacitorTable[35].farads, 20 * 1e-6);
    EXPECT_EQ (capacitorTable[36].farads, 30 * 1e-6);
    EXPECT_EQ (capacitorTable[37].farads, 10 * 1e-6);
    for (const auto& c : capacitorTable)
        EXPECT_GT (c.farads, 0.0);

    // Each jack node is reached only by its input resistor, which leads to the
    // channel's input node; an unselected jack therefore floats on it.
    const struct
    {
        std::array<int32_t, 3> jacks;
        int32_t inputNode;
    } channels[] = { { channel1JackNodes, 16 }, { channel2JackNodes, 38 } };
    for (const auto& channel : channels)
        for (const int32_t jack : channel.jacks)
        {
            int uses = 0;
            for (const Use& use : allTerminals())
                uses += use.node == jack;
            EXPECT_EQ (uses, 1) << "jack node " << jack;
            bool viaInputResistor = false;
            for (const auto& r : resistorTable)
                viaInputResistor |= r.nodeA == jack && r.nodeB == channel.inputNode;
            EXPECT_TRUE (viaInputResistor) << "jack node " << jack;
        }
}
