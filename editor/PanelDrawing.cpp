/*
 * Paints the fixed amplifier front behind the controls: a dark surround, a shadowed,
 * gradient-filled rounded panel inset 16 pixels, four screws, the title, rules and section
 * headers. Every text and rule sits at fixed coordinates that line up with the control places used
 * in resized(). drawSectionHeader gives each header an ink caption with a rule 30 pixels below its
 * top.
 */
#include "TovekEditor.h"

#include "PanelStyle.h"

namespace
{
    const juce::Colour surround { 0xff242621 };

    // A dark head 6 pixels across, centred on (x, y), with a short cream slot tilted across it.
    void drawScrew (juce::Graphics& g, float x, float y)
    {
        g.setColour (PanelColours::line.darker (0.28f));
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);

        g.setColour (PanelColours::cream);
        g.drawLine (x - 1.8f, y + 0.8f, x + 1.8f, y - 0.8f, 0.7f);
    }
}

void TovekEditor::drawSectionHeader (juce::Graphics& g, const juce::String& text, int x, int y, int width)
{
    g.setColour (PanelColours::ink);
    g.setFont (panelFont (14.0f, true));
    g.drawText (text, x, y, width, 22, juce::Justification::centredLeft, true);

    g.setColour (PanelColours::line);
    // The rule is drawn only for a positive width; the caption above is drawn either way.
    if (width > 0)
        g.drawHorizontalLine (y + 30, (float) x, (float) (x + width));
}

void TovekEditor::paint (juce::Graphics& g)
{
    // Only the panel follows the editor's size; everything on it sits at the
    // fixed places of the controls.
    const float w = (float) juce::jmax (getWidth() - 32, 0);
    // Clamped at zero, so an editor smaller than 32 pixels gives an empty panel rather than a
    // negative size.
    const float h = (float) juce::jmax (getHeight() - 32, 0);
    const juce::Rectangle<float> panel (16.0f, 16.0f, w, h);

    g.fillAll (surround);

    g.setColour (PanelColours::shadow.withAlpha ((juce::uint8) 0x59));
    // The shadow is the panel's own shape moved 3 pixels down and drawn first, so only its lower
    // edge shows below the panel.
    g.fillRoundedRectangle (panel.translated (0.0f, 3.0f), 8.0f);

    // The gradient runs between the fixed heights 16 and 684 rather than the panel's own edges, so
    // it matches the panel only at the editor's set size.
    g.setGradientFill (juce::ColourGradient (PanelColours::paper, 0.0f, 16.0f, PanelColours::cream, 0.0f, 684.0f, false));
    g.fillRoundedRectangle (panel, 7.0f);

    g.setColour (PanelColours::line);
    // Inset by half a pixel so the 1-pixel stroke lies inside the filled panel.
    g.drawRoundedRectangle (panel.reduced (0.5f), 7.0f, 1.0f);

    drawScrew (g, 28.0f, 28.0f);
    drawScrew (g, 1072.0f, 28.0f);
    drawScrew (g, 28.0f, 672.0f);
    drawScrew (g, 1072.0f, 672.0f);

    g.setColour (PanelColours::ink);
    g.setFont (panelFont (34.0f, true));
    g.drawText ("ZARVO TOVEK", 40, 33, 440, 43, juce::Justification::centredLeft, true);

    g.setColour (PanelColours::muted);
    g.setFont (panelFont (11.0f, true));
    g.drawText ("TWO CHANNEL CIRCUIT AMPLIFIER", 650, 39, 410, 22, juce::Justification::centredRight, true);

    g.setColour (PanelColours::ink);
    g.fillRect (40, 91, 1020, 2);

    // Each channel's header and jack caption use channel 0's coordinates, moved right by
    // panel::channelShift (channel).
    for (int channel = 0; channel < panel::channelCount; ++channel)
        drawSectionHeader (g, "CHANNEL " + juce::String (channel + 1), 40 + panel::channelShift (channel), 110, 498);

    g.setColour (PanelColours::muted);
    g.setFont (panelFont (10.0f, true));
    for (int channel = 0; channel < panel::channelCount; ++channel)
        g.drawText ("INPUT JACK", 340 + panel::channelShift (channel), 113, 84, 24, juce::Justification::centredRight, true);

    g.setColour (PanelColours::line);
    // A vertical divider at x 550, between the two channel halves.
    g.fillRect (550, 111, 1, 208);

    drawSectionHeader (g, "SWITCHES", 40, 344, 184);
    drawSectionHeader (g, "TREMOLO", 246, 344, 270);
    drawSectionHeader (g, "TUNER", 538, 344, 326);
    drawSectionHeader (g, "OUTPUT", 886, 344, 174);

    g.setColour (PanelColours::muted);
    g.setFont (panelFont (10.0f, false));
    g.drawText ("Pitch reference", 550, 552, 302, 17, juce::Justification::centred, true);
    g.drawText ("Not on the schematic", 886, 552, 174, 17, juce::Justification::centred, true);

    g.setColour (PanelColours::line.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (40.0f, 589.0f, 1020.0f, 66.0f, 5.0f);

    g.setColour (PanelColours::muted);
    g.setFont (panelFont (10.0f, true));
    g.drawText ("ACOUSTIC CABINET  /  NOT ON THE SCHEMATIC", 210, 595, 560, 18, juce::Justification::centredLeft, true);

    g.setFont (panelFont (10.0f, false));
    g.drawText ("Drag to turn  /  Double-click to reset", 40, 664, 1020, 16, juce::Justification::centred, true);
}
