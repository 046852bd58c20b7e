#pragma once

// The drawn panel's style for the framework's controls: paper faces, ink
// text, dark knobs with a printed scale. Everything not drawn here is the
// base's, in the colours set by the constructor.

#include "PanelStyle.h"
#include "TovekEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TovekEditor::PanelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PanelLookAndFeel();

    // A knob's value box: ink on the panel itself, with no face or outline of
    // its own. Set on the look-and-feel and on each knob alike.
    template <typename ColourHolder>
    static void setValueBoxColours (ColourHolder& holder)
    {
        const auto transparent = juce::Colour (0x00000000);
        holder.setColour (juce::Slider::textBoxTextColourId, PanelColours::ink);
        holder.setColour (juce::Slider::textBoxBackgroundColourId, transparent);
        holder.setColour (juce::Slider::textBoxOutlineColourId, transparent);
        holder.setColour (juce::Slider::textBoxHighlightColourId, PanelColours::line);
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
