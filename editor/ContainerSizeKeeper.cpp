#include "ContainerSizeKeeper.h"

void ContainerSizeKeeper::containerResized (juce::Component& editor)
{
    auto* container = editor.getParentComponent();
    if (container == nullptr)
        return;

    // The editor fills the container's bottom right; anything the window
    // shows with it (the standalone's muted-input notice) sits above it.
    const juce::Rectangle<int> fitting (editor.getRight(), editor.getBottom());
    const auto size = container->getLocalBounds();
    if (size == fitting)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    if (size == lastUndoneSize && now - lastUndoneAt < insistencePeriodMs)
        return;

    lastUndoneSize = size;
    lastUndoneAt = now;
    container->setSize (fitting.getWidth(), fitting.getHeight());
}
