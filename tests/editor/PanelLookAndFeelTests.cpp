// The look-and-feel's colour table and fonts: the seventeen colours it sets,
// by colour id, the base scheme's colours everywhere else, and the fonts it
// gives labels, combo boxes and text buttons whatever they ask for.

#include "PanelLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // The expected palette is written out here rather than taken from the look-and-feel, so a
    // change to its colours fails the test.
    const juce::Colour ink { 0xff262521 };
    const juce::Colour line { 0xffc9bfa9 };
    const juce::Colour paper { 0xfff8f1e2 };
    const juce::Colour transparent { 0x00000000 };

    // `name` is only used in failure traces; `id` is the raw number the framework uses for that
    // colour id.
    struct ColourEntry
    {
        const char* name;
        int id;
        juce::Colour colour;
    };

    // Colour ids by value, as the framework numbers them.
    const ColourEntry panelColourTable[] {
        { "Slider::textBoxTextColourId", 0x1001400, ink },
        { "Slider::textBoxBackgroundColourId", 0x1001500, transparent },
        { "Slider::textBoxOutlineColourId", 0x1001700, transparent },
        { "Slider::textBoxHighlightColourId", 0x1001600, line },
        { "ComboBox::backgroundColourId", 0x1000b00, paper },
        { "ComboBox::textColourId", 0x1000a00, ink },
        { "ComboBox::outlineColourId", 0x1000c00, line },
        { "ComboBox::arrowColourId", 0x1000e00, ink },
        { "PopupMenu::backgroundColourId", 0x1000700, paper },
        { "PopupMenu::textColourId", 0x1000600, ink },
        { "PopupMenu::highlightedBackgroundColourId", 0x1000900, line },
        { "PopupMenu::highlightedTextColourId", 0x1000800, ink },
        { "TextButton::buttonColourId", 0x1000100, paper },
        { "TextButton::textColourOffId", 0x1000102, ink },
        { "TooltipWindow::backgroundColourId", 0x1001b00, paper },
        { "TooltipWindow::textColourId", 0x1001c00, ink },
        { "TooltipWindow::outlineColourId", 0x1001c10, line },
    };

    // Other colours that the panel's controls draw with; they stay the base's.
    const std::pair<const char*, int> baseColourIds[] {
        { "Slider::backgroundColourId", juce::Slider::backgroundColourId },
        { "Slider::thumbColourId", juce::Slider::thumbColourId },
        { "Slider::trackColourId", juce::Slider::trackColourId },
        { "Slider::rotarySliderFillColourId", juce::Slider::rotarySliderFillColourId },
        { "Slider::rotarySliderOutlineColourId", juce::Slider::rotarySliderOutlineColourId },
        { "TextButton::buttonOnColourId", juce::TextButton::buttonOnColourId },
        { "TextButton::textColourOnId", juce::TextButton::textColourOnId },
        { "ToggleButton::textColourId", juce::ToggleButton::textColourId },
        { "ToggleButton::tickColourId", juce::ToggleButton::tickColourId },
        { "ComboBox::buttonColourId", juce::ComboBox::buttonColourId },
        { "ComboBox::focusedOutlineColourId", juce::ComboBox::focusedOutlineColourId },
        { "PopupMenu::headerTextColourId", juce::PopupMenu::headerTextColourId },
        { "Label::textColourId", juce::Label::textColourId },
        { "Label::backgroundColourId", juce::Label::backgroundColourId },
        { "Label::outlineColourId", juce::Label::outlineColourId },
        { "ResizableWindow::backgroundColourId", juce::ResizableWindow::backgroundColourId },
        { "AlertWindow::backgroundColourId", juce::AlertWindow::backgroundColourId },
        { "AlertWindow::textColourId", juce::AlertWindow::textColourId },
    };

    // The panel font is expected to resolve to Arial where it is installed, and to Liberation Sans
    // otherwise.
    juce::String expectedFamily()
    {
        return juce::Font::findAllTypefaceNames().contains ("Arial") ? "Arial" : "Liberation Sans";
    }

    ::testing::AssertionResult isPanelFont (const juce::Font& font, float height, bool bold)
    {
        // Height is compared exactly. A failure reports the typeface name, height and style that
        // were actually returned.
        if (font.getHeight() != height || font.isBold() != bold || font.isItalic()
            || font.getTypefacePtr()->getName() != expectedFamily())
            return ::testing::AssertionFailure() << font.getTypefacePtr()->getName() << " at " << font.getHeight()
                                                 << (font.isBold() ? " bold" : " plain") << (font.isItalic() ? " italic" : "");
        return ::testing::AssertionSuccess();
    }
}

TEST (PanelLookAndFeel, SetsItsSeventeenColoursAndLeavesTheRestToTheBase)
{
    TovekEditor::PanelLookAndFeel panel;
    // A default LookAndFeel_V4 supplies the expected colour for every id the panel does not set.
    const juce::LookAndFeel_V4 base;

    for (const auto& entry : panelColourTable)
    {
        SCOPED_TRACE (entry.name);
        // Each of the seventeen ids must be specified on the panel and hold exactly the listed
        // colour, alpha included, so the transparent entries must be fully transparent.
        EXPECT_TRUE (panel.isColourSpecified (entry.id));
        EXPECT_EQ (panel.findColour (entry.id), entry.colour)
            << "0x" << panel.findColour (entry.id).toDisplayString (true) << ", not 0x" << entry.colour.toDisplayString (true);
    }

    for (const auto& [name, id] : baseColourIds)
        EXPECT_EQ (panel.findColour (id), base.findColour (id)) << name;
}

TEST (PanelLookAndFeel, GivesLabelsComboBoxesAndTextButtonsThePanelFonts)
{
    TovekEditor::PanelLookAndFeel panel;

    // Whatever font a label holds, it is drawn in the panel's 12 plain.
    for (const auto& own : { juce::Font(), juce::Font (30.0f, juce::Font::bold | juce::Font::italic) })
    {
        juce::Label label;
        // Both the default font and a 30-point bold italic font must give the same result, so the
        // label's own font is ignored.
        label.setFont (own);
        EXPECT_TRUE (isPanelFont (panel.getLabelFont (label), 12.0f, false));
    }

    juce::ComboBox box;
    // A default combo box is enough, since only the returned font is checked.
    EXPECT_TRUE (isPanelFont (panel.getComboBoxFont (box), 13.0f, true));

    juce::TextButton button ("LOAD IR...");
    // The button heights range from zero to 200, and the font must stay 11 bold at every one of
    // them.
    for (const int buttonHeight : { 0, 20, 31, 200 })
        EXPECT_TRUE (isPanelFont (panel.getTextButtonFont (button, buttonHeight), 11.0f, true)) << "height " << buttonHeight;
}
