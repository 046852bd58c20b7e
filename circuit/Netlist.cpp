#include "Netlist.h"

#include "CircuitControls.h"

namespace tovek
{

// Rows 0 to 65 are fixed resistors; rows 66 to 83 are potentiometer legs and
// rheostats (upper leg from the top terminal to the wiper, lower leg from the
// wiper to the bottom terminal).
const std::array<ResistorEntry, resistorCount> resistorTable = {{
    {17, 16, 47000.0, -1, 0, 0.0}, // 0: channel 1, jack 1 input resistor
    {18, 16, 47000.0, -1, 0, 0.0}, // 1: channel 1, jack 2 input resistor
    {19, 16, 47000.0, -1, 0, 0.0}, // 2: channel 1, jack 3 input resistor
    {16, -3, 100000.0, -1, 0, 0.0}, // 3: channel 1 input node to ground
    {16, 4, 2200.0, -1, 0, 0.0}, // 4: grid stopper of triode 0
    {5, -3, 1500.0, -1, 0, 0.0}, // 5: cathode resistor of triode 0
    {6, 14, 270000.0, -1, 0, 0.0}, // 6: plate load of triode 0
    {14, 65, 100000.0, -1, 0, 0.0}, // 7: supply decoupling of triode 0 (from node 65)
    {22, -3, 220000.0, -1, 0, 0.0}, // 8: channel 1 treble network, node 22 to ground
    {21, -3, 100000.0, -1, 0, 0.0}, // 9: bottom of the `ch1Treble` pot to ground
    {24, 20, 100000.0, -1, 0, 0.0}, // 10: `ch1Treble` wiper to mixing node 20
    {9, -3, 2200.0, -1, 0, 0.0}, // 11: cathode resistor of triode 1 (no bypass capacitor)
    {11, 15, 270000.0, -1, 0, 0.0}, // 12: plate load of triode 1
    {15, 65, 100000.0, -1, 0, 0.0}, // 13: supply decoupling of triode 1 (from node 65)
    {8, 10, 150000.0, -1, 0, 0.0}, // 14: channel 1 bass ladder, first series resistor
    {10, 12, 150000.0, -1, 0, 0.0}, // 15: channel 1 bass ladder, second series resistor
    {7, -3, 100000.0, -1, 0, 0.0}, // 16: bottom of the `ch1Bass` pot to ground
    {13, 20, 100000.0, -1, 0, 0.0}, // 17: `ch1Bass` wiper to mixing node 20
    {39, 38, 47000.0, -1, 0, 0.0}, // 18: channel 2, jack 1 input resistor
    {40, 38, 47000.0, -1, 0, 0.0}, // 19: channel 2, jack 2 input resistor
    {41, 38, 220000.0, -1, 0, 0.0}, // 20: channel 2, jack 3 input resistor (220000, where channel 1 has 47000)
    {38, -3, 100000.0, -1, 0, 0.0}, // 21: channel 2 input node to ground
    {38, 26, 2200.0, -1, 0, 0.0}, // 22: grid stopper of triode 2
    {27, -3, 1500.0, -1, 0, 0.0}, // 23: cathode resistor of triode 2 (no bypass capacitor)
    {28, 36, 270000.0, -1, 0, 0.0}, // 24: plate load of triode 2
    {36, 65, 100000.0, -1, 0, 0.0}, // 25: supply decoupling of triode 2 (from node 65)
    {44, -3, 220000.0, -1, 0, 0.0}, // 26: channel 2 treble network, node 44 to ground
    {43, -3, 100000.0, -1, 0, 0.0}, // 27: bottom of the `ch2Treble` pot to ground
    {46, 42, 100000.0, -1, 0, 0.0}, // 28: `ch2Treble` wiper to mixing node 42
    {31, -3, 2200.0, -1, 0, 0.0}, // 29: cathode resistor of triode 3
    {33, 37, 270000.0, -1, 0, 0.0}, // 30: plate load of triode 3
    {37, 65, 100000.0, -1, 0, 0.0}, // 31: supply decoupling of triode 3 (from node 65)
    {30, 32, 150000.0, -1, 0, 0.0}, // 32: channel 2 bass ladder, first series resistor
    {32, 34, 150000.0, -1, 0, 0.0}, // 33: channel 2 bass ladder, second series resistor
    {29, -3, 100000.0, -1, 0, 0.0}, // 34: bottom of the `ch2Bass` pot to ground
    {35, 42, 100000.0, -1, 0, 0.0}, // 35: `ch2Bass` wiper to mixing node 42
    {1, 65, 47000.0, -1, 0, 0.0}, // 36: supply, node 1 to node 65
    {65, 76, 100000.0, -1, 0, 0.0}, // 37: supply decoupling of the mixer (node 65 to node 76)
    {76, 78, 100000.0, -1, 0, 0.0}, // 38: mixer plate load
    {77, -3, 1500.0, -1, 0, 0.0}, // 39: mixer shared cathode resistor (no bypass capacitor)
    {1, 82, 270000.0, -1, 0, 0.0}, // 40: plate load of triode 6
    {1, 83, 270000.0, -1, 0, 0.0}, // 41: plate load of triode 7
    {80, -3, 6800.0, -1, 0, 0.0}, // 42: cathode resistor of triode 6
    {81, -3, 3900.0, -1, 0, 0.0}, // 43: cathode resistor of triode 7
    {48, 79, 270000.0, -1, 0, 0.0}, // 44: grid resistor of pentode 0, upper part of the divider to node 79
    {79, -3, 12000.0, -1, 0, 0.0}, // 45: lower part of the divider, grid of triode 7 to ground
    {49, -3, 470000.0, -1, 0, 0.0}, // 46: grid resistor of pentode 1
    {1, 74, 270000.0, -1, 0, 0.0}, // 47: plate load of triode 8 (tuner oscillator)
    {66, 69, 100000.0, -1, 0, 0.0}, // 48: tuner phase-shift network, first shunt (in series with row 82)
    {67, -3, 270000.0, -1, 0, 0.0}, // 49: tuner phase-shift network, second shunt
    {68, -3, 270000.0, -1, 0, 0.0}, // 50: tuner phase-shift network, third shunt
    {68, 70, 2200.0, -1, 0, 0.0}, // 51: grid stopper of triode 8
    {71, -3, 1000.0, -1, 0, 0.0}, // 52: cathode resistor of triode 8
    {73, 75, 6800000.0, -1, 0, 0.0}, // 53: tuner injection, node 73 to the `tunerVolume` wiper
    {1, 61, 270000.0, -1, 0, 0.0}, // 54: plate load of triode 9 (tremolo oscillator)
    {51, 62, 100000.0, -1, 0, 0.0}, // 55: tremolo phase-shift network, first shunt (in series with row 83)
    {52, -3, 1000000.0, -1, 0, 0.0}, // 56: tremolo phase-shift network, second shunt
    {53, -3, 1500000.0, -1, 0, 0.0}, // 57: tremolo phase-shift network, third shunt
    {53, 55, 2200.0, -1, 0, 0.0}, // 58: grid stopper of triode 9
    {60, -3, 1000.0, -1, 0, 0.0}, // 59: cathode resistor of triode 9
    {59, 54, 2200000.0, -1, 0, 0.0}, // 60: tremolo output, first series resistor
    {54, 57, 1000000.0, -1, 0, 0.0}, // 61: tremolo output, second series resistor, into the top of the `tremIntensity` pot
    {58, 56, 2200.0, -1, 0, 0.0}, // 62: grid stopper of triode 10 (from the `tremIntensity` wiper)
    {50, -3, 200.0, -1, 0, 0.0}, // 63: shared cathode resistor of the two pentodes
    {2, 3, 1000.0, -1, 0, 0.0}, // 64: supply, node 2 to node 3
    {3, 1, 10000.0, -1, 0, 0.0}, // 65: supply, node 3 to node 1
    {20, 25, 450000.0, control::ch1Volume, audioUpperLeg, 500000.0}, // 66: upper leg (top 20, wiper 25)
    {25, -3, 50000.0, control::ch1Volume, audioLowerLeg, 500000.0}, // 67: lower leg (wiper 25 to ground)
    {12, 13, 450000.0, control::ch1Bass, audioUpperLeg, 500000.0}, // 68: upper leg (top 12, wiper 13)
    {13, 7, 50000.0, control::ch1Bass, audioLowerLeg, 500000.0}, // 69: lower leg (wiper 13, bottom 7)
    {23, 24, 450000.0, control::ch1Treble, audioUpperLeg, 500000.0}, // 70: upper leg (top 23, wiper 24)
    {24, 21, 50000.0, control::ch1Treble, audioLowerLeg, 500000.0}, // 71: lower leg (wiper 24, bottom 21)
    {42, 47, 450000.0, control::ch2Volume, audioUpperLeg, 500000.0}, // 72: upper leg (top 42, wiper 47)
    {47, -3, 50000.0, control::ch2Volume, audioLowerLeg, 500000.0}, // 73: lower leg (wiper 47 to ground)
    {34, 35, 450000.0, control::ch2Bass, audioUpperLeg, 500000.0}, // 74: upper leg (top 34, wiper 35)
    {35, 29, 50000.0, control::ch2Bass, audioLowerLeg, 500000.0}, // 75: lower leg (wiper 35, bottom 29)
    {45, 46, 450000.0, control::ch2Treble, audioUpperLeg, 500000.0}, // 76: upper leg (top 45, wiper 46)
    {46, 43, 50000.0, control::ch2Treble, audioLowerLeg, 500000.0}, // 77: lower leg (wiper 46, bottom 43)
    {72, 75, 450000.0, control::tunerVolume, audioUpperLeg, 500000.0}, // 78: upper leg (top 72, wiper 75)
    {75, -3, 50000.0, control::tunerVolume, audioLowerLeg, 500000.0}, // 79: lower leg (wiper 75 to ground)
    {57, 58, 500000.0, control::tremIntensity, linearUpperLeg, 500000.0}, // 80: upper leg (top 57, wiper 58)
    {58, -3, 0.01, control::tremIntensity, linearLowerLeg, 500000.0}, // 81: lower leg (wiper 58 to ground)
    {69, -3, 125000.0, control::tunerFrequency, rheostat, 250000.0}, // 82: rheostat, node 69 to ground
    {62, -3, 250000.0, control::tremSpeed, rheostat, 500000.0}, // 83: rheostat, node 62 to ground
}};

const std::array<CapacitorEntry, capacitorCount> capacitorTable = {{
    {5, -3, 3.5e-05}, // 0: 35 µF, cathode bypass of triode 0 (channel 1 only)
    {14, -3, 5e-08}, // 1: 50 nF, supply decoupling of triode 0
    {6, -3, 5e-10}, // 2: 500 pF, plate of triode 0 to ground
    {6, 22, 1e-09}, // 3: 1 nF, channel 1 treble coupling, plate 6 to node 22
    {15, -3, 5e-08}, // 4: 50 nF, supply decoupling of triode 1
    {10, -3, 5e-09}, // 5: 5 nF, channel 1 bass ladder, first shunt
    {12, -3, 5e-09}, // 6: 5 nF, channel 1 bass ladder, second shunt (at the top of the `ch1Bass` pot)
    {36, -3, 5e-08}, // 7: 50 nF, supply decoupling of triode 2
    {28, -3, 5e-10}, // 8: 500 pF, plate of triode 2 to ground
    {28, 44, 1e-09}, // 9: 1 nF, channel 2 treble coupling, plate 28 to node 44
    {44, 45, 5e-10}, // 10: 500 pF, channel 2 treble coupling into the top of the `ch2Treble` pot
    {31, -3, 3.5e-05}, // 11: 35 µF, cathode bypass of triode 3 (channel 2 only)
    {37, -3, 5e-08}, // 12: 50 nF, supply decoupling of triode 3
    {32, -3, 5e-09}, // 13: 5 nF, channel 2 bass ladder, first shunt
    {34, -3, 5e-09}, // 14: 5 nF, channel 2 bass ladder, second shunt (at the top of the `ch2Bass` pot)
    {22, 23, 5e-10}, // 15: 500 pF, channel 1 treble coupling into the top of the `ch1Treble` pot
    {11, 8, 2.2e-08}, // 16: 22 nF, coupling from the plate of triode 1 into the bass ladder
    {33, 30, 2.2e-08}, // 17: 22 nF, coupling from the plate of triode 3 into the bass ladder
    {65, -3, 1.9999999999999998e-05}, // 18: 20 µF, filter of supply node 65
    {76, -3, 5e-08}, // 19: 50 nF, supply decoupling of the mixer
    {78, 72, 5e-09}, // 20: 5 nF, coupling from the mixer plate to node 72
    {80, 0, 1e-07}, // 21: 100 nF, cathode bypass of triode 6 through the brilliance switch node 0
    {82, 48, 2e-08}, // 22: 20 nF, coupling from the plate of triode 6 to the grid of pentode 0
    {83, 49, 2e-08}, // 23: 20 nF, coupling from the plate of triode 7 to the grid of pentode 1
    {74, 66, 1.5e-09}, // 24: 1.5 nF, tuner phase-shift network, first series capacitor
    {66, 67, 1e-09}, // 25: 1 nF, tuner phase-shift network, second series capacitor
    {67, 68, 1e-09}, // 26: 1 nF, tuner phase-shift network, third series capacitor
    {74, 73, 2e-08}, // 27: 20 nF, tuner output coupling to the tuner-on switch node 73
    {61, 51, 2e-08}, // 28: 20 nF, tremolo phase-shift network, first series capacitor
    {51, 52, 2e-08}, // 29: 20 nF, tremolo phase-shift network, second series capacitor
    {52, 53, 1e-08}, // 30: 10 nF, tremolo phase-shift network, third series capacitor
    {61, 59, 1e-08}, // 31: 10 nF, tremolo output coupling
    {54, -3, 5e-08}, // 32: 50 nF, tremolo output filter
    {58, -3, 5e-08}, // 33: 50 nF, filter at the `tremIntensity` wiper
    {50, -3, 3.5e-05}, // 34: 35 µF, cathode bypass of the two pentodes
    {2, -3, 1.9999999999999998e-05}, // 35: 20 µF, reservoir of the rectified supply (node 2)
    {3, -3, 2.9999999999999997e-05}, // 36: 30 µF, filter of the screen supply (node 3)
    {1, -3, 9.999999999999999e-06}, // 37: 10 µF, filter of supply node 1
}};

const std::array<TriodeEntry, triodeCount> triodeTable = {{
    {6, 4, 5}, // 0: channel 1 treble-path stage (feeds the `ch1Treble` pot)
    {11, 16, 9}, // 1: channel 1 bass-path stage (feeds the `ch1Bass` pot)
    {28, 26, 27}, // 2: channel 2 treble-path stage (feeds the `ch2Treble` pot)
    {33, 38, 31}, // 3: channel 2 bass-path stage (feeds the `ch2Bass` pot)
    {78, 25, 77}, // 4: mixer, channel 1 half (grid on the `ch1Volume` wiper)
    {78, 47, 77}, // 5: mixer, channel 2 half (grid on the `ch2Volume` wiper)
    {82, 72, 80}, // 6: final preamplifier stage and first half of the phase inverter (grid on node 72); drives pentode 0
    {83, 79, 81}, // 7: second half of the phase inverter (grid fed from the grid of pentode 0 through a divider); drives pentode 1
    {74, 70, 71}, // 8: tuner (pitch-reference) oscillator
    {61, 55, 60}, // 9: tremolo oscillator
    {1, 56, 5}, // 10: tremolo cathode follower, cathode on the cathode of triode 0
}};

const std::array<PentodeEntry, pentodeCount> pentodeTable = {{
    {primaryEndA, 48, 50, 3}, // 0: power valve, push-pull half A (plate on primary end 63)
    {primaryEndB, 49, 50, 3}, // 1: power valve, push-pull half B (plate on primary end 64)
}};
NetlistView storedNetlist()
{
    return { { resistorTable.data(), resistorTable.size() },
             { capacitorTable.data(), capacitorTable.size() },
             { triodeTable.data(), triodeTable.size() },
             { pentodeTable.data(), pentodeTable.size() } };
}

} // namespace tovek
