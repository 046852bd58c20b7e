#pragma once

// Test-only access to the editor's controls, found by their parameter
// through the panel's table, to its refresh timer, which tests run by hand,
// and to the seam where its file dialog opens, so that tests can answer the
// dialog without showing one.

#include "TovekEditor.h"

#include <stdexcept>

struct TovekEditorTestAccess
{
    explicit TovekEditorTestAccess (TovekEditor& e) : editor (e) {}

    TovekEditor& editor;

    auto& knobs() { return editor.knobs; }
    auto& knobLabels() { return editor.knobLabels; }
    auto& switches() { return editor.switches; }
    auto& jackSelectors() { return editor.jackSelectors; }
    juce::TextButton& loadImpulseButton() { return editor.loadImpulseButton; }
    juce::TextButton& defaultImpulseButton() { return editor.defaultImpulseButton; }
    juce::Label& impulseNameLabel() { return editor.impulseNameLabel; }
    juce::TooltipWindow& tooltipWindow() { return editor.tooltipWindow; }

    // The control attached to the parameter, and a knob's caption.
    juce::Component& controlFor (const juce::String& parameterId)
    {
        const auto row = rowFor (parameterId);
        const auto slot = panel::slotOf (row);
        switch (panel::controls[row].kind)
        {
            case panel::Kind::knob: return editor.knobs[slot];
            case panel::Kind::toggle: return editor.switches[slot];
            case panel::Kind::jackSelector: break;
        }
        return editor.jackSelectors[slot];
    }

    FineDragSlider& knobFor (const juce::String& parameterId) { return dynamic_cast<FineDragSlider&> (controlFor (parameterId)); }

    juce::Label& captionFor (const juce::String& parameterId)
    {
        const auto row = rowFor (parameterId);
        if (panel::controls[row].kind != panel::Kind::knob)
            throw std::invalid_argument ("no caption: " + parameterId.toStdString());
        return editor.knobLabels[panel::slotOf (row)];
    }

    // The timer that refreshes the cabinet's name. A test stops it and runs
    // its callbacks itself, so that it counts them instead of waiting.
    bool refreshTimerRuns() { return editor.isTimerRunning(); }
    int refreshTimerInterval() { return editor.getTimerInterval(); }
    void stopRefreshTimer() { editor.stopTimer(); }
    void runRefreshTimerOnce() { editor.timerCallback(); }

    void replaceFileDialog (TovekEditor::FileDialogLauncher launcher) { editor.fileDialogLauncher = std::move (launcher); }

    static void drawSectionHeader (juce::Graphics& g, const juce::String& text, int x, int y, int width)
    {
        TovekEditor::drawSectionHeader (g, text, x, y, width);
    }

private:
    static size_t rowFor (const juce::String& parameterId)
    {
        for (size_t row = 0; row < panel::controls.size(); ++row)
            if (parameterId == tovek::parameterTable[(size_t) panel::controls[row].parameter].id)
                return row;
        throw std::invalid_argument ("no control on the panel for " + parameterId.toStdString());
    }
};
