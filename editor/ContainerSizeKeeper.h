#pragma once

// Keeps the component that holds a fixed-size editor at the size that just
// fits the editor. The standalone program's window sizes itself to that
// component, so a window resized from outside (by the window system or
// another program) returns to the editor's size. The X window system keeps
// no limits of its own for the window, and without a window manager nothing
// else would undo such a resize.
//
// A window manager is told as well: the window asks it for a fixed size, so
// that it offers no Resize or Maximise, whenever the window has the fitting
// size (and again twice a second, as the framework drops that request now and
// then); and a maximise or full screen it grants all the same is
// handed back, so that it restores the window's own place and size.
//
// A window system that answers by imposing the very same size again (a
// tiling window manager does) is left to have its way, so that the two never
// trade sizes without end.

#include <juce_gui_basics/juce_gui_basics.h>

class ContainerSizeKeeper : private juce::ComponentListener,
                            private juce::Timer
{
public:
    ~ContainerSizeKeeper() override;

    // To be called whenever the editor has been put into another container
    // or window, or its window has a new native peer.
    void editorHierarchyChanged (juce::Component& editor);

    // To be called whenever the editor's container has changed size.
    void containerResized (juce::Component& editor);

private:
    void componentMovedOrResized (juce::Component& window, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& window) override;
    void timerCallback() override;

    void watchWindow (juce::Component* window);
    void askForFixedSizeIfFitting();

    static constexpr juce::uint32 insistencePeriodMs = 1000;
    static constexpr int recheckPeriodMs = 500;

    juce::Component* watchedEditor = nullptr;
    juce::Component::SafePointer<juce::Component> watchedWindow;
    juce::Rectangle<int> lastUndoneSize;
    juce::uint32 lastUndoneAt = 0;
};
