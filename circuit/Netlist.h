#pragma once

// The amplifier's schematic as constant data. Every other part of the circuit
// simulation reads these tables in row order; the row index names a component
// everywhere (conductance k belongs to resistor row k, capacitor history k to
// capacitor row k).

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovek
{

constexpr int nodeCount = 84;      // unknowns 0..83 are node voltages
constexpr int unknownCount = 88;   // 84, 85 primary half currents; 86 core voltage; 87 speaker current
constexpr int resistorCount = 84;
constexpr int capacitorCount = 38;
constexpr int triodeCount = 11;
constexpr int pentodeCount = 2;

// Node codes below zero have no equation and no unknown.
constexpr int32_t groundNode = -3;
constexpr int32_t inputSource1 = -2;
constexpr int32_t inputSource2 = -1;

// Branch unknowns of the output transformer and the loudspeaker.
constexpr int primaryCurrentA = 84;
constexpr int primaryCurrentB = 85;
constexpr int coreVoltage = 86;
constexpr int speakerCurrent = 87;

// How a potentiometer leg follows its control x (a(x) is the audio law).
enum PotTaper : int32_t
{
    fixedResistor = 0,   // ohms
    linearUpperLeg = 1,  // (1 - x) * potOhms
    linearLowerLeg = 2,  // x * potOhms
    rheostat = 3,        // (1 - x) * potOhms
    audioUpperLeg = 5,   // (1 - a(x)) * potOhms
    audioLowerLeg = 6,   // a(x) * potOhms
};

constexpr bool followsAudioLaw (int32_t taper)
{
    return taper == audioUpperLeg || taper == audioLowerLeg;
}

// A lower leg grows with its control; upper legs and rheostats shrink.
constexpr bool isLowerLeg (int32_t taper)
{
    return taper == linearLowerLeg || taper == audioLowerLeg;
}

struct ResistorEntry
{
    int32_t nodeA;
    int32_t nodeB;
    double ohms;     // fixed rows: the resistance; controlled rows: the leg at the control default (unread)
    int32_t control; // the control::Index that moves it (CircuitControls.h), -1 for a fixed resistor
    int32_t taper;   // PotTaper
    double potOhms;  // full resistance of the pot or rheostat, 0 for a fixed resistor
};

struct CapacitorEntry
{
    int32_t nodeA;
    int32_t nodeB;
    double farads;
};

struct TriodeEntry
{
    int32_t plate;
    int32_t grid;
    int32_t cathode;
};

struct PentodeEntry
{
    int32_t plate;
    int32_t grid;
    int32_t cathode;
    int32_t screen;
};

extern const std::array<ResistorEntry, resistorCount> resistorTable;
extern const std::array<CapacitorEntry, capacitorCount> capacitorTable;
extern const std::array<TriodeEntry, triodeCount> triodeTable;
extern const std::array<PentodeEntry, pentodeCount> pentodeTable;

// The output transformer's primary: its centre tap on the rectified supply,
// its two ends on the plates of the two power pentodes.
constexpr int32_t supplyNode = 2;
constexpr int32_t primaryEndA = 63;
constexpr int32_t primaryEndB = 64;

// Switches act as a conductance from one node to ground.
constexpr int32_t brillianceNode = 0;
constexpr int32_t standbyNode = 72;
constexpr int32_t tunerOnNode = 73;

// Jack choice 1, 2 or 3 ties one of these nodes to its channel's input source.
constexpr std::array<int32_t, 3> channel1JackNodes { 17, 18, 19 };
constexpr std::array<int32_t, 3> channel2JackNodes { 39, 40, 41 };

// A read-only view of a netlist's four tables, so that code which works out the
// matrix structure can run on a netlist other than the stored one.
template <typename Entry>
struct TableView
{
    const Entry* rows = nullptr;
    std::size_t count = 0;

    const Entry* begin() const { return rows; }
    const Entry* end() const { return rows + count; }
    const Entry& operator[] (std::size_t i) const { return rows[i]; }
};

struct NetlistView
{
    TableView<ResistorEntry> resistors;
    TableView<CapacitorEntry> capacitors;
    TableView<TriodeEntry> triodes;
    TableView<PentodeEntry> pentodes;
};

// The stored amplifier netlist.
NetlistView storedNetlist();

} // namespace tovek
