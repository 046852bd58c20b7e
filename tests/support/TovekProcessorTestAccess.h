#pragma once

// Test-only view of the processor: the circuit model as processing leaves
// it, and the cabinet reload that a restored state queues for the message
// thread, run at once instead of by the message loop.

#include "TovekProcessor.h"

struct TovekProcessorTestAccess
{
    static const tovek::CircuitModel& circuit (const TovekProcessor& processor) { return processor.circuit; }

    static void runPendingCabinetReload (TovekProcessor& processor) { processor.handleUpdateNowIfNeeded(); }
};
