// A refused impulse file raises a warning box. The box is a real window, so
// these tests need an X display (they run under a private Xvfb).

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    class CabinetWarning : public ::testing::Test, protected EditorFixture
    {
    protected:
        CabinetWarning() : dialog (access) {}

        ~CabinetWarning() override
        {
            // Leave no box behind for the next test.
            while (auto* box = openWarningBox())
                box->exitModalState (0);
            runMessageLoopFor (50);
        }

        static juce::AlertWindow* openWarningBox()
        {
            auto& modal = *juce::ModalComponentManager::getInstance();
            for (int i = 0; i < modal.getNumModalComponents(); ++i)
                if (auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                    return box;
            return nullptr;
        }

        template <typename ChildType>
        static std::vector<ChildType*> childrenOf (juce::Component& parent)
        {
            std::vector<ChildType*> found;
            for (auto* child : parent.getChildren())
                if (auto* typed = dynamic_cast<ChildType*> (child))
                    found.push_back (typed);
            return found;
        }

        FakeFileDialog dialog;
    };
}

TEST_F (CabinetWarning, ATooLongFileRaisesTheBoxAndLeavesTheCabinetAsItWas)
{
    const auto tooLong = writeImpulseFile (folder.getChildFile ("hall.wav"), 8000.0, 10.5);

    clickAndWait (access.loadImpulseButton());
    ASSERT_TRUE (dialog.wasOpened());
    dialog.choose (tooLong);
    runMessageLoopUntil ([] { return openWarningBox() != nullptr; }, 2000);

    auto* box = openWarningBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Could not load cabinet IR");
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);

    const auto buttons = childrenOf<juce::TextButton> (*box);
    ASSERT_EQ (box->getNumButtons(), 1);
    ASSERT_EQ (buttons.size(), 1u);
    EXPECT_EQ (buttons[0]->getButtonText(), "OK");

    // The box describes itself to screen readers as its title, then its message.
    EXPECT_EQ (box->getDescription(), "Could not load cabinet IR. Use a cabinet impulse response no longer than 10 seconds.");

    EXPECT_EQ (access.impulseNameLabel().getText(), builtInCabinetName);
    EXPECT_EQ (processor->getCabinetDescription(), builtInCabinetName);
    EXPECT_FALSE (storedStateHasCabinetPath (*processor));

    // OK closes it.
    box->triggerButtonClick ("OK");
    EXPECT_TRUE (runMessageLoopUntil ([] { return openWarningBox() == nullptr; }, 2000));
}

TEST_F (CabinetWarning, ARefusalAfterALoadKeepsNamingTheLoadedFile)
{
    const auto good = writeImpulseFile (folder.getChildFile ("small room.wav"), 48000.0, 0.1);
    const auto tooLong = writeImpulseFile (folder.getChildFile ("hall.wav"), 8000.0, 10.5);

    clickAndWait (access.loadImpulseButton());
    dialog.choose (good);
    clickAndWait (access.loadImpulseButton());
    dialog.choose (tooLong);
    ASSERT_TRUE (runMessageLoopUntil ([] { return openWarningBox() != nullptr; }, 2000));

    // Let the timer run too: the refused file must not reach the label any way.
    runMessageLoopFor (400);
    EXPECT_EQ (access.impulseNameLabel().getText(), "small room.wav");
    EXPECT_EQ (storedCabinetPath (*processor), good.getFullPathName());
}

TEST_F (CabinetWarning, ACancelledDialogShowsNoBox)
{
    clickAndWait (access.loadImpulseButton());
    dialog.cancel();
    runMessageLoopFor (100);

    EXPECT_EQ (openWarningBox(), nullptr);
    EXPECT_EQ (access.impulseNameLabel().getText(), builtInCabinetName);
}
