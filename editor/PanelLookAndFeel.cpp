#include "PanelLookAndFeel.h"

#include "PanelStyle.h"

namespace
{
    const juce::Colour knobBodyTop { 0xff474640 };
    const juce::Colour knobBodyBottom { 0xff151513 }; // also the knob's outline
    const juce::Colour knobInnerRing { 0xff626158 };
    const juce::Colour lampOn { 0xffd6ad66 };

    // Angles are radians clockwise from twelve o'clock, as the slider gives them.
    juce::Point<float> pointAt (float cx, float cy, float angle, float distance)
    {
        return { cx + distance * std::sin (angle), cy - distance * std::cos (angle) };
    }

    void drawRadialLine (juce::Graphics& g, float cx, float cy, float angle, float from, float to, float thickness)
    {
        g.drawLine ({ pointAt (cx, cy, angle, from), pointAt (cx, cy, angle, to) }, thickness);
    }

    // The face shared by switches and text buttons: the bounds inset by one
    // pixel, so the one-pixel outline stays inside the component.
    juce::Rectangle<float> buttonBox (const juce::Button& button)
    {
        return button.getLocalBounds().toFloat().reduced (1.0f);
    }

    void outlineButtonBox (juce::Graphics& g, const juce::Button& button, juce::Rectangle<float> box, bool highlighted)
    {
        g.setColour (highlighted || button.hasKeyboardFocus (true) ? PanelColours::accent : PanelColours::line);
        g.drawRoundedRectangle (box, 4.0f, 1.0f);
    }
}

TovekEditor::PanelLookAndFeel::PanelLookAndFeel()
{
    setValueBoxColours (*this);
    setColour (juce::ComboBox::backgroundColourId, PanelColours::paper);
    setColour (juce::ComboBox::textColourId, PanelColours::ink);
    setColour (juce::ComboBox::outlineColourId, PanelColours::line);
    setColour (juce::ComboBox::arrowColourId, PanelColours::ink);
    setColour (juce::PopupMenu::backgroundColourId, PanelColours::paper);
    setColour (juce::PopupMenu::textColourId, PanelColours::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, PanelColours::line);
    setColour (juce::PopupMenu::highlightedTextColourId, PanelColours::ink);
    setColour (juce::TextButton::buttonColourId, PanelColours::paper);
    setColour (juce::TextButton::textColourOffId, PanelColours::ink);
    setColour (juce::TooltipWindow::backgroundColourId, PanelColours::paper);
    setColour (juce::TooltipWindow::textColourId, PanelColours::ink);
    setColour (juce::TooltipWindow::outlineColourId, PanelColours::line);

    // While a value is typed, the knob's box turns into a text editor; the base
    // scheme would give it a black face, a white caret and white selected
    // text on the line-coloured selection. Only editing uses these, so the box
    // at rest looks as before.
    setColour (juce::Label::backgroundWhenEditingColourId, PanelColours::paper);
    setColour (juce::Label::textWhenEditingColourId, PanelColours::ink);
    setColour (juce::Label::outlineWhenEditingColourId, PanelColours::accent);
    setColour (juce::TextEditor::highlightedTextColourId, PanelColours::ink);
    setColour (juce::CaretComponent::caretColourId, PanelColours::ink);
}

void TovekEditor::PanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto box = buttonBox (button);

    g.setColour (shouldDrawButtonAsDown ? PanelColours::line : PanelColours::paper);
    g.fillRoundedRectangle (box, 4.0f);

    outlineButtonBox (g, button, box, shouldDrawButtonAsHighlighted);
}

juce::Font TovekEditor::PanelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return panelFont (11.0f, true);
}

void TovekEditor::PanelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto box = buttonBox (button);
    const bool on = button.getToggleState();

    g.setColour (on ? PanelColours::ink : PanelColours::paper);
    g.fillRoundedRectangle (box, 4.0f);

    outlineButtonBox (g, button, box, shouldDrawButtonAsHighlighted);

    g.setColour (on ? lampOn : PanelColours::line.darker (0.12f));
    g.fillEllipse (12.0f, box.getCentreY() - 3.5f, 7.0f, 7.0f);

    const auto textColour = on ? PanelColours::cream : PanelColours::ink;
    g.setColour (textColour.withAlpha (shouldDrawButtonAsDown ? (juce::uint8) 0xb2 : (juce::uint8) 0xff));
    g.setFont (panelFont (12.0f, true));

    // Clear of the lamp on the left, a small margin on the right.
    const auto textArea = box.toNearestInt().withTrimmedLeft (27).withTrimmedRight (8);
    g.drawText (button.getButtonText(), textArea, juce::Justification::centredLeft, true);
}

juce::Font TovekEditor::PanelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return panelFont (13.0f, true);
}

juce::Font TovekEditor::PanelLookAndFeel::getLabelFont (juce::Label&)
{
    return panelFont (12.0f, false);
}

void TovekEditor::PanelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPosProportional, float rotaryStartAngle,
                                                      float rotaryEndAngle, juce::Slider& slider)
{
    const float r = (float) juce::jmin (width, height) * 0.31f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const juce::Rectangle<float> knob (cx - r, cy - r, 2.0f * r, 2.0f * r);
    const float sweep = rotaryEndAngle - rotaryStartAngle;

    // The printed scale: eleven ticks, the first, middle and last long.
    for (int i = 0; i <= 10; ++i)
    {
        const bool isLong = i % 5 == 0;
        const float angle = rotaryStartAngle + (float) i * sweep / 10.0f;
        g.setColour (PanelColours::muted.withAlpha (isLong ? 0.9f : 0.6f));
        drawRadialLine (g, cx, cy, angle, r + 8.0f, r + (isLong ? 16.0f : 12.0f), isLong ? 1.5f : 1.0f);
    }

    // Shadow cast downwards, a little larger than the knob.
    g.setColour (PanelColours::ink.withAlpha ((juce::uint8) 0x24));
    g.fillEllipse (knob.translated (0.0f, 3.0f).expanded (2.0f));

    g.setGradientFill (juce::ColourGradient (knobBodyTop, cx, cy - r, knobBodyBottom, cx, cy + r, false));
    g.fillEllipse (knob);

    g.setColour (knobBodyBottom);
    g.drawEllipse (knob, 1.2f);

    g.setColour (knobInnerRing);
    g.drawEllipse (knob.reduced (3.0f), 0.7f);

    g.setColour (PanelColours::paper);
    drawRadialLine (g, cx, cy, rotaryStartAngle + sliderPosProportional * sweep, 0.42f * r, 0.8f * r, 2.8f);

    // Focus may sit in the knob's value box while it is being edited.
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (PanelColours::accent);
        g.drawEllipse (knob.expanded (5.0f), 1.3f);
    }
}
