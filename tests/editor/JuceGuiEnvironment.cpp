// The framework's GUI side (message manager, desktop, fonts) for the whole
// test program, with the test thread as the message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class JuceGuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { gui.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    [[maybe_unused]] ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);
}
