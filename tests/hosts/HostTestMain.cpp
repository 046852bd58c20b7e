#include "ComponentStateFuzz.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

// The tests run on the message thread, as a host's plug-in management does.
// With the worker flag the program runs damaged-state cases for a parent test
// instead (ComponentStateFuzzTest.cpp).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    if (argc == 5 && std::strcmp (argv[1], componentStateFuzz::workerFlag) == 0)
        return componentStateFuzz::runWorker (std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]));

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
