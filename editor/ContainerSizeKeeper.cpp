#include "ContainerSizeKeeper.h"

#include "WindowManagerHints.h"

namespace
{
// The editor fills the container's bottom right; anything the window shows
// with it (the standalone's muted-input notice) sits above it.
juce::Rectangle<int> fittingSize (const juce::Component& editor)
{
    return { editor.getRight(), editor.getBottom() };
}
}

ContainerSizeKeeper::~ContainerSizeKeeper()
{
    watchWindow (nullptr);
}

void ContainerSizeKeeper::editorHierarchyChanged (juce::Component& editor)
{
    watchedEditor = &editor;
    watchWindow (editor.getParentComponent() != nullptr ? editor.getTopLevelComponent() : nullptr);
    askForFixedSizeIfFitting();
}

void ContainerSizeKeeper::containerResized (juce::Component& editor)
{
    auto* container = editor.getParentComponent();
    if (container == nullptr)
        return;

    const auto fitting = fittingSize (editor);
    const auto size = container->getLocalBounds();
    if (size == fitting)
        return;

    // A window manager that holds the window maximised or full screen refuses
    // any other size; once it lets go, it gives the window back its own place
    // and size, which a resize from here would only race.
    if (auto* peer = editor.getPeer(); peer != nullptr && WindowManagerHints::leaveMaximisedOrFullScreen (*peer))
        return;

    const auto now = juce::Time::getMillisecondCounter();
    if (size == lastUndoneSize && now - lastUndoneAt < insistencePeriodMs)
        return;

    lastUndoneSize = size;
    lastUndoneAt = now;
    container->setSize (fitting.getWidth(), fitting.getHeight());
}

// A full screen that keeps the window's fixed size only moves it, so the
// state is looked at on every move as well.
void ContainerSizeKeeper::componentMovedOrResized (juce::Component& window, bool, bool)
{
    if (auto* peer = window.getPeer(); peer != nullptr && window.isOnDesktop())
        WindowManagerHints::leaveMaximisedOrFullScreen (*peer);

    askForFixedSizeIfFitting();
}

void ContainerSizeKeeper::componentBeingDeleted (juce::Component&)
{
    watchWindow (nullptr);
}

void ContainerSizeKeeper::timerCallback()
{
    askForFixedSizeIfFitting();
}

void ContainerSizeKeeper::watchWindow (juce::Component* window)
{
    if (watchedWindow != window)
    {
        if (watchedWindow != nullptr)
            watchedWindow->removeComponentListener (this);

        watchedWindow = window;

        if (watchedWindow != nullptr)
            watchedWindow->addComponentListener (this);
    }

    if (watchedWindow != nullptr && watchedWindow->isOnDesktop())
        startTimer (recheckPeriodMs);
    else
        stopTimer();
}

// While the window is larger or smaller than the editor needs (a resize from
// outside, about to be undone) its size is not the one to fix.
void ContainerSizeKeeper::askForFixedSizeIfFitting()
{
    if (watchedEditor == nullptr || watchedWindow == nullptr || ! watchedWindow->isOnDesktop())
        return;

    auto* peer = watchedWindow->getPeer();
    auto* container = watchedEditor->getParentComponent();

    if (peer != nullptr && container != nullptr && container->getLocalBounds() == fittingSize (*watchedEditor))
        WindowManagerHints::askForFixedSize (*peer);
}
