#pragma once

// The plug-in's editor: the drawn amplifier front with eleven knobs, four
// switches, two input-jack selectors and the cabinet controls, all bound to
// the processor's parameters. Message thread only.
//
// Where each operation lives:
//   PanelControls.h       the controls' table: parameter, name, texts, place
//   TovekEditor.cpp       construction, value texts, layout, destruction
//   CabinetControls.cpp   LOAD, DEFAULT and the cabinet-name refresh
//   PanelDrawing.cpp      the panel behind the controls
//   PanelLookAndFeel.*    the controls' own drawing and fonts
//   FineDragSlider.*      the knobs' Shift-drag for fine adjustment
//   ContainerSizeKeeper.* the standalone window held at the panel's size
//   WindowManagerHints.*  what that window asks of an X window manager

#include "ContainerSizeKeeper.h"
#include "FineDragSlider.h"
#include "PanelControls.h"
#include "TovekProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

struct TovekEditorTestAccess; // test-only view of the internals

class TovekEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    class PanelLookAndFeel;

    explicit TovekEditor (TovekProcessor& processorToEdit);
    ~TovekEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;

    // The knobs' value texts: 0..1 knobs read 0.0 to 10.0, the trim in dB.
    static juce::String knobValueToText (double value);
    static double knobTextToValue (const juce::String& text);
    static juce::String trimValueToText (double value);
    static double trimTextToValue (const juce::String& text);

    // Opens a chooser's dialog and later reports the chosen file, or an empty
    // file when the user cancelled. The editor uses the system's dialog; tests
    // put their own answer in its place.
    using FileDialogLauncher = std::function<void (juce::FileChooser&, std::function<void (const juce::File&)>)>;

private:
    friend struct TovekEditorTestAccess;

    static void drawSectionHeader (juce::Graphics& g, const juce::String& text, int x, int y, int width);

    void buildKnob (const panel::ControlRow& row, size_t slot);
    void buildSwitch (const panel::ControlRow& row, size_t slot);
    void buildJackSelector (const panel::ControlRow& row, size_t slot);

    void chooseImpulseFile();
    static void impulseFileChosen (juce::Component::SafePointer<TovekEditor> editor, const juce::File& chosen);
    void restoreDefaultImpulse();
    void timerCallback() override;

    static void launchSystemFileDialog (juce::FileChooser& chooser, std::function<void (const juce::File&)> done);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Declaration order is construction order: attachments follow the controls
    // they bind, so they go first on destruction; the look-and-feel precedes
    // every control, so it outlives them all.
    TovekProcessor& processorRef;
    std::unique_ptr<PanelLookAndFeel> panelLookAndFeel;

    // The controls of panel::controls, each kind in the order of its rows.
    static constexpr auto knobCount = panel::countOf (panel::Kind::knob);
    static constexpr auto switchCount = panel::countOf (panel::Kind::toggle);
    static constexpr auto jackCount = panel::countOf (panel::Kind::jackSelector);

    std::array<FineDragSlider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobLabels;
    std::array<std::unique_ptr<SliderAttachment>, knobCount> knobAttachments;

    std::array<juce::ToggleButton, switchCount> switches;
    std::array<std::unique_ptr<ButtonAttachment>, switchCount> switchAttachments;

    std::array<juce::ComboBox, jackCount> jackSelectors;
    std::array<std::unique_ptr<ComboBoxAttachment>, jackCount> jackAttachments;

    juce::TextButton loadImpulseButton { "LOAD IR..." };
    juce::TextButton defaultImpulseButton { "DEFAULT" };
    juce::Label impulseNameLabel;

    juce::TooltipWindow tooltipWindow { this, 650 };

    FileDialogLauncher fileDialogLauncher { launchSystemFileDialog };
    std::unique_ptr<juce::FileChooser> fileChooser;

    ContainerSizeKeeper containerSizeKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovekEditor)
};
