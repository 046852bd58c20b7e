// The editor's fixed size: it refuses any other size a wrapper asks for, and
// in the standalone program it brings its container (to which the window
// fits itself) back to its size after the window was resized from outside.
// The real window under an X server: tests/hosts/standalone-window-test.sh.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // The standalone wrapper's content: a notice strip above the editor.
    constexpr int noticeHeight = 30;

    struct EditorInContainer
    {
        explicit EditorInContainer (juce::AudioProcessor::WrapperType wrapper)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            processor = std::make_unique<TovekProcessor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

            editor = std::make_unique<TovekEditor> (*processor);
            container.setSize (1100, 700 + noticeHeight);
            container.addAndMakeVisible (*editor);
            editor->setTopLeftPosition (0, noticeHeight);
        }

        ~EditorInContainer() { container.removeAllChildren(); }

        std::unique_ptr<TovekProcessor> processor;
        std::unique_ptr<TovekEditor> editor;
        juce::Component container;
    };
}

TEST (FixedSize, TheEditorRefusesEveryOtherSize)
{
    EditorInContainer plugin (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *plugin.editor;
    EXPECT_FALSE (editor.isResizable());

    for (const auto& asked : { juce::Rectangle<int> (0, noticeHeight, 1246, 735), { 0, noticeHeight, 898, 543 }, { 0, 0, 1100, 730 } })
    {
        SCOPED_TRACE (asked.toString());
        editor.setBoundsConstrained (asked);
        EXPECT_EQ (editor.getWidth(), 1100);
        EXPECT_EQ (editor.getHeight(), 700);
    }
}

TEST (FixedSize, InTheStandaloneTheContainerReturnsToFitTheEditor)
{
    EditorInContainer standalone (juce::AudioProcessor::wrapperType_Standalone);
    auto& container = standalone.container;
    const juce::Rectangle<int> fitting (1100, 700 + noticeHeight);

    container.setSize (1246, 765);
    EXPECT_EQ (container.getLocalBounds(), fitting);
    container.setSize (898, 573);
    EXPECT_EQ (container.getLocalBounds(), fitting);
    container.setSize (1100, 500);
    EXPECT_EQ (container.getLocalBounds(), fitting);

    // Without the notice the editor moves up, and the container fits it there.
    standalone.editor->setTopLeftPosition (0, 0);
    container.setSize (1100, 700);
    EXPECT_EQ (container.getLocalBounds(), juce::Rectangle<int> (1100, 700));
}

TEST (FixedSize, AWindowSystemThatImposesTheSameSizeAgainHasItsWay)
{
    // A tiling window manager answers a resize of its window by restoring
    // its own size; undoing that again would trade sizes without end.
    EditorInContainer standalone (juce::AudioProcessor::wrapperType_Standalone);
    auto& container = standalone.container;

    container.setSize (1246, 765);
    ASSERT_EQ (container.getWidth(), 1100);
    container.setSize (1246, 765);
    EXPECT_EQ (container.getLocalBounds(), juce::Rectangle<int> (1246, 765));
}

TEST (FixedSize, InAPluginHostTheContainerIsTheHosts)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        EditorInContainer plugin (wrapper);
        plugin.container.setSize (1246, 765);
        EXPECT_EQ (plugin.container.getLocalBounds(), juce::Rectangle<int> (1246, 765));
        EXPECT_EQ (plugin.editor->getBounds(), juce::Rectangle<int> (0, noticeHeight, 1100, 700));
    }
}
