// Typing a value into a knob's box: the text editor that opens shows ink on
// the panel's paper with a readable selection and caret, and the box looks
// as before once the editor closes.

#include "EditorTestSupport.h"
#include "PanelStyle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Relative luminance and contrast ratio as the WCAG define them.
    double relativeLuminance (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const double s = channel / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a), lb = relativeLuminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    class ValueBoxEditing : public ::testing::Test, protected EditorFixture
    {
    protected:
        juce::TextEditor& openEditor (juce::Slider& knob)
        {
            auto& box = valueBoxOf (knob);
            box.showEditor();
            auto* textEditor = box.getCurrentTextEditor();
            jassert (textEditor != nullptr);
            return *textEditor;
        }

        juce::Image render() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
    };

    const size_t someKnobs[] = { 0, 7, 10 };
}

TEST_F (ValueBoxEditing, TheEditorShowsInkOnPaperWithAReadableSelectionAndCaret)
{
    for (const auto index : someKnobs)
    {
        auto& knob = access.knobs()[index];
        SCOPED_TRACE (knob.getName());
        auto& textEditor = openEditor (knob);

        const auto face = textEditor.findColour (juce::TextEditor::backgroundColourId);
        EXPECT_EQ (face, PanelColours::paper);
        EXPECT_EQ (textEditor.findColour (juce::TextEditor::textColourId), PanelColours::ink);
        EXPECT_EQ (textEditor.findColour (juce::TextEditor::focusedOutlineColourId), PanelColours::accent);

        // The selection is drawn over the face; with the focus elsewhere at half strength.
        const auto selectedText = textEditor.findColour (juce::TextEditor::highlightedTextColourId);
        for (const float strength : { 1.0f, 0.5f })
        {
            const auto selection = face.overlaidWith (textEditor.findColour (juce::TextEditor::highlightColourId)
                                                          .withMultipliedAlpha (strength));
            EXPECT_GE (contrastRatio (selectedText, selection), 4.5) << "selection at strength " << strength;
        }

        EXPECT_GE (contrastRatio (textEditor.findColour (juce::CaretComponent::caretColourId, true), face), 4.5);
        valueBoxOf (knob).hideEditor (true);
    }
}

TEST_F (ValueBoxEditing, TheOpenEditorIsDrawnLightAndTheBoxUnchangedOnceItCloses)
{
    auto& knob = access.knobs()[3];
    const auto before = render();

    auto& box = valueBoxOf (knob);
    openEditor (knob);
    const auto editing = render();

    // A corner of the box, clear of the typed text, shows the paper face.
    const auto corner = knob.getPosition() + box.getPosition() + juce::Point<int> (4, 4);
    const auto faceShown = editing.getPixelAt (corner.x, corner.y);
    EXPECT_LE (std::abs ((int) faceShown.getRed() - (int) PanelColours::paper.getRed()), 2) << faceShown.toDisplayString (true);
    EXPECT_LE (std::abs ((int) faceShown.getBlue() - (int) PanelColours::paper.getBlue()), 2) << faceShown.toDisplayString (true);

    box.hideEditor (true);
    const auto after = render();

    ASSERT_EQ (before.getBounds(), after.getBounds());
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
