#pragma once

// Test-only access to the editor's controls and to the seam where its file
// dialog opens, so that tests can answer the dialog without showing one.

#include "TovekEditor.h"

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

    void replaceFileDialog (TovekEditor::FileDialogLauncher launcher) { editor.fileDialogLauncher = std::move (launcher); }

    static void drawSectionHeader (juce::Graphics& g, const juce::String& text, int x, int y, int width)
    {
        TovekEditor::drawSectionHeader (g, text, x, y, width);
    }
};
