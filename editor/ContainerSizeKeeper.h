#pragma once

// Keeps the component that holds a fixed-size editor at the size that just
// fits the editor. The standalone program's window sizes itself to that
// component, so a window resized from outside (by the window system or
// another program) returns to the editor's size. The X window system keeps
// no limits of its own for the window, and without a window manager nothing
// else would undo such a resize.
//
// A window system that answers by imposing the very same size again (a
// tiling window manager does) is left to have its way, so that the two never
// trade sizes without end.

#include <juce_gui_basics/juce_gui_basics.h>

class ContainerSizeKeeper
{
public:
    // To be called whenever the editor's container has changed size.
    void containerResized (juce::Component& editor);

private:
    static constexpr juce::uint32 insistencePeriodMs = 1000;

    juce::Rectangle<int> lastUndoneSize;
    juce::uint32 lastUndoneAt = 0;
};
