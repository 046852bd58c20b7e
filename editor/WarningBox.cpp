/*
 * Shows a warning box with one OK button without blocking, centred on the given component.
 */
#include "WarningBox.h"

void showWarningBox (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("OK")
                             .withAssociatedComponent (associatedComponent);

    // With no callback, pressing OK only closes the box and nothing is reported back.
    juce::AlertWindow::showAsync (options, nullptr);
}
