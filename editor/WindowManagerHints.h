#pragma once

// What a top-level window asks of an X window manager beyond what the
// framework asks: a size that never changes, and no maximised or full-screen
// state. Message thread only; the window must be on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowManagerHints
{
#if JUCE_LINUX
// Gives the window a minimum and a maximum size equal to its present size.
// Window managers take that for a window that cannot be resized, and offer
// neither Resize nor Maximise for it. The framework writes the size hints
// afresh, without limits, whenever it moves or sizes the window and whenever
// it makes a new image for it (after a few idle seconds), so this is to be
// repeated; it writes only when the limits are missing or out of date.
void askForFixedSize (juce::ComponentPeer& window);

// If the window manager holds the window maximised (either way) or full
// screen, asks it to leave that state; it then gives the window back its
// earlier place and size. Returns whether the window was in such a state.
bool leaveMaximisedOrFullScreen (juce::ComponentPeer& window);
#else
inline void askForFixedSize (juce::ComponentPeer&) {}
inline bool leaveMaximisedOrFullScreen (juce::ComponentPeer&) { return false; }
#endif
}
