#pragma once

// A netlist in its own storage, so that a test can rewire it and run the
// structure code on the result.

#include "Netlist.h"

#include <vector>

namespace tovek
{

struct NetlistCopy
{
    std::vector<ResistorEntry> resistors { resistorTable.begin(), resistorTable.end() };
    std::vector<CapacitorEntry> capacitors { capacitorTable.begin(), capacitorTable.end() };
    std::vector<TriodeEntry> triodes { triodeTable.begin(), triodeTable.end() };
    std::vector<PentodeEntry> pentodes { pentodeTable.begin(), pentodeTable.end() };

    NetlistView view() const
    {
        return { { resistors.data(), resistors.size() },
                 { capacitors.data(), capacitors.size() },
                 { triodes.data(), triodes.size() },
                 { pentodes.data(), pentodes.size() } };
    }
};

} // namespace tovek
