#pragma once

// A warning box with a single "OK" button, shown without blocking: the box
// centres on the associated component and goes away when the button is pressed.

#include <juce_gui_basics/juce_gui_basics.h>

void showWarningBox (const juce::String& title, const juce::String& message, juce::Component* associatedComponent);
