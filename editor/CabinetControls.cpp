#include "TovekEditor.h"

#include "WarningBox.h"

void TovekEditor::chooseImpulseFile()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Choose a cabinet impulse response",
                                                       juce::File(),
                                                       "*.wav;*.aif;*.aiff;*.flac;*.ogg",
                                                       true,
                                                       false,
                                                       nullptr);

    // The dialog may outlast the editor: the completion finds its way back
    // only through this pointer, which empties when the editor goes.
    juce::Component::SafePointer<TovekEditor> editor (this);
    fileDialogLauncher (*fileChooser, [editor] (const juce::File& chosen) { impulseFileChosen (editor, chosen); });
}

void TovekEditor::launchSystemFileDialog (juce::FileChooser& chooser, std::function<void (const juce::File&)> done)
{
    chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [done = std::move (done)] (const juce::FileChooser& finished) { done (finished.getResult()); });
}

void TovekEditor::impulseFileChosen (juce::Component::SafePointer<TovekEditor> editor, const juce::File& chosen)
{
    if (editor == nullptr || chosen == juce::File())
        return;

    const auto error = editor->processorRef.loadCabinetImpulse (chosen);

    // A refused file changes nothing, so the label keeps naming the response in use.
    if (error.isNotEmpty())
        showWarningBox ("Could not load cabinet IR", error, editor.getComponent());
    else
        editor->timerCallback();
}

void TovekEditor::restoreDefaultImpulse()
{
    processorRef.clearCabinetImpulse();
    timerCallback();
}

void TovekEditor::timerCallback()
{
    // Also catches changes made elsewhere, such as the reload after the host
    // restores a state.
    const auto name = processorRef.getCabinetDescription();
    impulseNameLabel.setText (name, juce::dontSendNotification);
    impulseNameLabel.setTooltip (name);
}
