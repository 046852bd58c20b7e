#pragma once

// A slider whose drag with Shift held moves it at a tenth of the normal rate,
// for fine adjustment. Shift may be pressed or released mid-drag without the
// value jumping. Drags in velocity mode (Ctrl, Alt or Command held), clicks,
// double-clicks and the wheel are the slider's own.

#include <juce_gui_basics/juce_gui_basics.h>

class FineDragSlider : public juce::Slider
{
public:
    static constexpr float fineDragRate = 0.1f;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;

private:
    // The slider sees a pointer that travels the mouse's movement, scaled
    // down while Shift is held; it starts where the mouse went down.
    juce::Point<float> lastMousePosition, draggedPosition;
};
