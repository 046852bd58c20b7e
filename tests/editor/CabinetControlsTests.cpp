// The cabinet strip driven as a user drives it: LOAD opens the file dialog,
// whose answer comes back later; DEFAULT goes back to the built-in response;
// the label keeps up with changes made elsewhere.

#include "EditorTestSupport.h"
#include "TovekProcessorTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    class CabinetControls : public ::testing::Test, protected EditorFixture
    {
    protected:
        CabinetControls() : dialog (access) {}

        juce::File validImpulse() { return writeImpulseFile (folder.getChildFile ("Room 2x12.wav"), 48000.0, 0.2); }

        juce::Label& label() { return access.impulseNameLabel(); }

        void chooseThroughLoad (const juce::File& file)
        {
            clickAndWait (access.loadImpulseButton());
            ASSERT_TRUE (dialog.wasOpened());
            dialog.choose (file);
        }

        FakeFileDialog dialog;
    };
}

TEST_F (CabinetControls, AChosenFileIsNamedAtOnceAndItsPathStored)
{
    const auto file = validImpulse();

    chooseThroughLoad (file);

    // No message loop ran since the choice: the label was set by it.
    EXPECT_EQ (label().getText(), "Room 2x12.wav");
    EXPECT_EQ (label().getTooltip(), "Room 2x12.wav");
    EXPECT_EQ (processor->getCabinetDescription(), "Room 2x12.wav");
    EXPECT_EQ (storedCabinetPath (*processor), file.getFullPathName());
}

TEST_F (CabinetControls, EveryLoadOpensAFreshDialog)
{
    clickAndWait (access.loadImpulseButton());
    clickAndWait (access.loadImpulseButton());
    EXPECT_EQ (dialog.timesOpened, 2);
}

TEST_F (CabinetControls, ACancelledDialogChangesNothing)
{
    chooseThroughLoad (juce::File());

    EXPECT_EQ (label().getText(), builtInCabinetName);
    EXPECT_EQ (processor->getCabinetDescription(), builtInCabinetName);
    EXPECT_FALSE (storedStateHasCabinetPath (*processor));
}

TEST_F (CabinetControls, DefaultRestoresTheBuiltInNameAndForgetsThePath)
{
    chooseThroughLoad (validImpulse());
    ASSERT_EQ (label().getText(), "Room 2x12.wav");

    clickAndWait (access.defaultImpulseButton());

    EXPECT_EQ (label().getText(), builtInCabinetName);
    EXPECT_EQ (label().getTooltip(), builtInCabinetName);
    EXPECT_FALSE (storedStateHasCabinetPath (*processor));

    clickAndWait (access.defaultImpulseButton());
    EXPECT_EQ (label().getText(), builtInCabinetName);
    EXPECT_FALSE (storedStateHasCabinetPath (*processor));
}

TEST_F (CabinetControls, ARestoredStateNamingAnotherFileReachesTheLabelWithinOneTimerPeriod)
{
    // The timer's callbacks are counted, not waited for: the test runs them.
    ASSERT_TRUE (access.refreshTimerRuns());
    EXPECT_EQ (access.refreshTimerInterval(), 333);
    access.stopRefreshTimer();

    // The state comes from another instance that loaded the file.
    const auto file = validImpulse();
    juce::MemoryBlock state;
    {
        TovekProcessor other;
        ASSERT_EQ (other.loadCabinetImpulse (file), juce::String());
        other.getStateInformation (state);
    }

    processor->setStateInformation (state.getData(), (int) state.getSize());
    TovekProcessorTestAccess::runPendingCabinetReload (*processor);
    ASSERT_EQ (processor->getCabinetDescription(), "Room 2x12.wav");
    EXPECT_EQ (label().getText(), builtInCabinetName) << "only the timer updates the label";

    access.runRefreshTimerOnce();

    EXPECT_EQ (label().getText(), "Room 2x12.wav");
    EXPECT_EQ (label().getTooltip(), "Room 2x12.wav");
}

TEST_F (CabinetControls, ACompletionAfterTheEditorClosedDoesNothing)
{
    clickAndWait (access.loadImpulseButton());
    ASSERT_TRUE (dialog.wasOpened());

    editor.reset();
    dialog.choose (validImpulse());

    EXPECT_EQ (processor->getCabinetDescription(), builtInCabinetName);
    EXPECT_FALSE (storedStateHasCabinetPath (*processor));
}
