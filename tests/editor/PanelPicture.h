#pragma once

// The editor rendered as a host shows it, and two pictures compared pixel by
// pixel. Shared by the picture test and the program that makes its
// references (panel_reference_writer).

#include "TovekEditorTestAccess.h"

#include <juce_graphics/juce_graphics.h>

// The views of the panel that are kept as references: as it opens, at the
// editor's fixed size and at a larger one, and in use at the fixed size.
//
// paint is the one part of the editor that reads its size: at another size the
// panel, its shadow and its border follow it, while the gradient's end points,
// the screws, the texts and every control stay where they are. The larger view
// pins that, and shows a gradient tied to the editor's height, which the fixed
// size cannot tell from the fixed end points.
//
// In use: knobs at the ends of their travel and between, a switch on, two
// switches and a text button pressed, a switch and a text button under the
// mouse, and another jack chosen.
struct PanelView
{
    const char* name; // file name without ".png"
    int width;
    int height;
    bool inUse;
};

inline constexpr PanelView panelViews[] { { "panel-1100x700", 1100, 700, false },
                                          { "panel-1200x800", 1200, 800, false },
                                          { "panel-1100x700-in-use", 1100, 700, true } };

// The editor and its children as the view shows them, at the view's size; the
// editor gets its own size back afterwards. Expects a freshly opened editor.
juce::Image renderPanel (TovekProcessor& processor, TovekEditor& editor, const PanelView& view);

// Anti-aliased edges may shift by a level or so; flat areas, gradients
// included, must match exactly. A pixel is on an edge when one of its eight
// neighbours in the reference differs from it by more than edgeContrast in
// some channel.
struct PictureComparison
{
    static constexpr int edgeContrast = 2;
    static constexpr int edgeTolerance = 3;

    bool sameSize = false;
    int differingPixels = 0;
    juce::Rectangle<int> differingArea;   // bounding box of the differing pixels
    juce::Image difference;               // the reference dimmed, differing pixels in red
};

PictureComparison comparePictures (const juce::Image& actual, const juce::Image& reference);

bool writePng (const juce::Image& image, const juce::File& file);
juce::Image readPng (const juce::File& file);
