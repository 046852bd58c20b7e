#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The tests run on the message thread, as a host's plug-in management does.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
