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

void FineDragSlider::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    const bool wasUnbounded = mouse.isUnboundedMouseMovementEnabled();

    juce::Slider::modifierKeysChanged (modifiers);

    // Leaving velocity mode, the slider puts the hidden pointer back over the
    // knob and drags on from there; the scaled pointer must start there too,
    // or an earlier fine stretch would make the knob jump.
    if (wasUnbounded && ! mouse.isUnboundedMouseMovementEnabled())
        lastMousePosition = draggedPosition = getMouseXYRelative().toFloat();
}
