#pragma once

// The panel's palette and its one font, shared by the editor's own control
// colours, the panel drawing and the look-and-feel.

#include <juce_graphics/juce_graphics.h>

namespace PanelColours
{
    inline const juce::Colour ink    { 0xff262521 }; // text, rules, section headers, a switch that is on
    inline const juce::Colour muted  { 0xff766e60 }; // secondary text, knob scale ticks
    inline const juce::Colour cream  { 0xffeee5d0 }; // bottom of the panel gradient, screw slots
    inline const juce::Colour shadow { 0xff000000 }; // the panel's drop shadow
    inline const juce::Colour line   { 0xffc9bfa9 }; // border, rules, outlines, a pressed text button
    inline const juce::Colour paper  { 0xfff8f1e2 }; // top of the panel gradient, control faces
    inline const juce::Colour accent { 0xff8d4938 }; // hovered or focused outlines, a knob's focus ring
}

// "Arial" at the given height, bold or plain. Where the machine has no Arial
// the metric-compatible Liberation Sans stands in, since JUCE on Linux matches
// family names exactly and would otherwise fall back to its default sans,
// losing the bold face.
juce::Font panelFont (float height, bool bold);
