#pragma once

// Helpers shared by the editor tests: a processor with its editor, a stand-in
// for the file dialog, impulse-response files, mouse events and the message loop.

#include "TovekEditorTestAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Lets the message loop run for the given time (timers, async updates, clicks).
void runMessageLoopFor (int milliseconds);

// Runs the message loop until the condition holds or the time is up; returns
// whether it held.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

// Writes a mono 16-bit WAV file of a decaying click.
juce::File writeImpulseFile (const juce::File& file, double sampleRate, double seconds);

// The "cabinetIR" path in the processor's stored state, or none.
juce::String storedCabinetPath (TovekProcessor& processor);
bool storedStateHasCabinetPath (TovekProcessor& processor);

// The text box below a knob, through which values are typed.
juce::Label& valueBoxOf (juce::Slider& knob);

// A mouse event on the component, as the framework's main mouse would send it.
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> mouseDownPosition, juce::ModifierKeys modifiers, int clicks = 1);

// Replaces the editor's file dialog: a LOAD click then only records the
// dialog's completion, which the test calls with the file "chosen".
struct FakeFileDialog
{
    explicit FakeFileDialog (TovekEditorTestAccess& access);

    bool wasOpened() const { return static_cast<bool> (completion); }
    void choose (const juce::File& file) const { completion (file); }
    void cancel() const { completion (juce::File()); }

    std::function<void (const juce::File&)> completion;
    int timesOpened = 0;
};

// A processor with its editor, as a wrapper holds them.
struct EditorFixture
{
    EditorFixture();
    ~EditorFixture();

    // Clicks as the mouse or keyboard does: the click arrives as a message.
    void clickAndWait (juce::Button& button);

    std::unique_ptr<TovekProcessor> processor;
    std::unique_ptr<TovekEditor> editor;
    TovekEditorTestAccess access;
    juce::File folder; // for impulse files; removed with the fixture
};

// The built-in cabinet's name as the label shows it.
inline const juce::String builtInCabinetName { "2x12 open-back approximation (not on the schematic)" };
