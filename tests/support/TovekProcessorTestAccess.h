#pragma once

// Test-only view of the processor: the circuit model as processing leaves
// it, and the cabinet reload that a restored state queues for the message
// thread, run at once instead of by the message loop.

#include "TovekProcessor.h"

#include <stdexcept>

struct TovekProcessorTestAccess
{
    // Makes the processor run the circuit model's x86-64 build, whose
    // internals circuit() shows; both builds give every bit alike
    // (tests/circuit/CircuitBuildsTests.cpp). Before the first preparation.
    static void useBaselineBuild (TovekProcessor& processor)
    {
        processor.circuit = tovek::CircuitModelForCore (tovek::CircuitBuild::x86_64);
    }

    static const tovek::CircuitModel& circuit (const TovekProcessor& processor)
    {
        if (processor.circuit.x86_64Model() == nullptr)
            throw std::logic_error ("the processor runs the x86-64-v3 build of the circuit model: call useBaselineBuild first");
        return *processor.circuit.x86_64Model();
    }

    static void runPendingCabinetReload (TovekProcessor& processor) { processor.handleUpdateNowIfNeeded(); }
};
