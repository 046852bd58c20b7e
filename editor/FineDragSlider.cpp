#include "FineDragSlider.h"

void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    lastMousePosition = draggedPosition = e.position;
    juce::Slider::mouseDown (e);
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The modifiers that swap into velocity mode take precedence: velocity
    // drags follow the mouse's speed, which a scaled step would all but stop.
    const bool fine = e.mods.isShiftDown() && ! e.mods.testFlags (juce::ModifierKeys::ctrlAltCommandModifiers);

    const auto movement = e.position - lastMousePosition;
    lastMousePosition = e.position;
    draggedPosition += fine ? movement * fineDragRate : movement;

    juce::Slider::mouseDrag (e.withNewPosition (draggedPosition));
}
