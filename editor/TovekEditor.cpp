/*
 * Builds and lays out the editor's controls from the panel::controls table. The constructor walks
 * each row and dispatches on its kind to buildKnob, buildSwitch or buildJackSelector, each of
 * which binds its control to a parameter through an attachment; resized() walks the same table to
 * place them. panel::slotOf turns a row index into the index within its kind's array, so
 * construction and layout must index alike. The static text functions show 0..1 knobs as 0.0 to
 * 10.0 and the trim in dB, and in the standalone program size changes go to containerSizeKeeper.
 */
#include "TovekEditor.h"

#include "PanelLookAndFeel.h"
#include "PanelStyle.h"

namespace
{
    // The row's parameter is used directly as an index into tovek::parameterTable.
    const tovek::ParameterEntry& parameterOf (const panel::ControlRow& row) { return tovek::parameterTable[(size_t) row.parameter]; }

    juce::Rectangle<int> rectangleOf (const panel::Place& place) { return { place.x, place.y, place.width, place.height }; }

    // 219.6 to 500.4 degrees clockwise from twelve o'clock: lower left round
    // the top to lower right, the sweep of the amplifier's printed scales.
    const float rotaryStart = juce::MathConstants<float>::pi * 1.22f;
    const float rotaryEnd = juce::MathConstants<float>::pi * 2.78f;

    // Passed to setMouseDragSensitivity: 180 pixels of drag sweep a knob's whole range.
    constexpr int dragPixelsForFullRange = 180;

    // How often the cabinet's name is read again, for changes made elsewhere.
    constexpr int cabinetNameRefreshMilliseconds = 333;
}

TovekEditor::TovekEditor (TovekProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      panelLookAndFeel (std::make_unique<PanelLookAndFeel>())
{
    // Children without a look-and-feel of their own use this one; the destructor detaches it
    // before panelLookAndFeel is destroyed.
    setLookAndFeel (panelLookAndFeel.get());
    // paint fills every pixel with the surround, so nothing behind the editor needs painting.
    setOpaque (true);
    setSize (panel::width, panel::height);
    // Not resizable: a wrapper or host that asks for another size gets this one.
    setResizeLimits (panel::width, panel::height, panel::width, panel::height);

    // Each row goes to the builder for its kind, with slotOf giving its place in that kind's
    // arrays.
    for (size_t r = 0; r < panel::controls.size(); ++r)
    {
        const auto& row = panel::controls[r];
        switch (row.kind)
        {
            case panel::Kind::knob: buildKnob (row, panel::slotOf (r)); break;
            case panel::Kind::toggle: buildSwitch (row, panel::slotOf (r)); break;
            case panel::Kind::jackSelector: buildJackSelector (row, panel::slotOf (r)); break;
        }
    }

    loadImpulseButton.onClick = [this] { chooseImpulseFile(); };
    defaultImpulseButton.onClick = [this] { restoreDefaultImpulse(); };
    loadImpulseButton.setTooltip ("Load an acoustic cabinet impulse response audio file; gain and leading delay are preserved.");
    defaultImpulseButton.setTooltip ("Restore the assumed 2x12 open-back acoustic cabinet.");
    addAndMakeVisible (loadImpulseButton);
    addAndMakeVisible (defaultImpulseButton);

    impulseNameLabel.setColour (juce::Label::textColourId, PanelColours::ink);
    impulseNameLabel.setJustificationType (juce::Justification::centredLeft);
    impulseNameLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (impulseNameLabel);

    // One call up front fills the cabinet name at once, rather than only after the first 333 ms
    // tick.
    timerCallback();
    startTimer (cabinetNameRefreshMilliseconds);
}

TovekEditor::~TovekEditor()
{
    // Stopped first, so no refresh runs while members are being destroyed.
    stopTimer();
    fileChooser.reset(); // an open dialog goes with its editor
    setLookAndFeel (nullptr);
}

void TovekEditor::buildKnob (const panel::ControlRow& row, size_t slot)
{
    auto& knob = knobs[slot];
    knob.setName (row.name);
    knob.setTitle (row.name);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // With stopAtEnd true, a drag stops at either end of the scale rather than wrapping round.
    knob.setRotaryParameters (rotaryStart, rotaryEnd, true);
    // An editable box below the knob, 90 by 22 pixels, where a value can be typed.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
    knob.setMouseDragSensitivity (dragPixelsForFullRange);
    // No popup while dragging; the value shows only in the box below.
    knob.setPopupDisplayEnabled (false, false, this);
    knob.setScrollWheelEnabled (false);
    knob.setTooltip (juce::String (row.name) + panel::knobHint);
    addAndMakeVisible (knob);

    PanelLookAndFeel::setValueBoxColours (knob);

    const auto& parameter = parameterOf (row);
    // Kept per slot; declared after the knobs, so each attachment is destroyed before the knob it
    // binds.
    knobAttachments[slot] = std::make_unique<SliderAttachment> (processorRef.parameters, parameter.id, knob);

    // The attachment installs the parameter's own text conversions; the
    // panel's replace them, so this must come after it.
    if (parameter.target == tovek::ParameterTarget::outputTrim)
    {
        knob.textFromValueFunction = trimValueToText;
        knob.valueFromTextFunction = trimTextToValue;
    }
    else
    {
        knob.textFromValueFunction = knobValueToText;
        knob.valueFromTextFunction = knobTextToValue;
    }
    // Redraws the box with the panel's text at once; otherwise it would keep the attachment's text
    // until the value next changes.
    knob.updateText();

    auto& caption = knobLabels[slot];
    caption.setText (row.text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, PanelColours::ink);
    // A caption touches its knob's area; it must never take the knob's clicks.
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);
}

void TovekEditor::buildSwitch (const panel::ControlRow& row, size_t slot)
{
    auto& button = switches[slot];
    button.setButtonText (row.text);
    button.setTooltip (row.tooltip);
    addAndMakeVisible (button);
    // The attachment keeps the switch's toggle state and the parameter in step both ways.
    switchAttachments[slot] = std::make_unique<ButtonAttachment> (processorRef.parameters, parameterOf (row).id, button);
}

void TovekEditor::buildJackSelector (const panel::ControlRow& row, size_t slot)
{
    auto& selector = jackSelectors[slot];
    const auto& parameter = parameterOf (row);
    // Item ids from 1: id n is choice index n - 1, as the attachment maps them.
    selector.addItemList (TovekProcessor::choiceItems (parameter), 1);
    selector.setJustificationType (juce::Justification::centred);
    selector.setName (row.name);
    selector.setTitle (row.name);
    selector.setTooltip (row.tooltip);
    addAndMakeVisible (selector);
    jackAttachments[slot] = std::make_unique<ComboBoxAttachment> (processorRef.parameters, parameter.id, selector);
}

//==============================================================================
juce::String TovekEditor::knobValueToText (double value)
{
    // A value of 0.73 shows as "7.3".
    return juce::String (value * 10.0, 1);
}

double TovekEditor::knobTextToValue (const juce::String& text)
{
    // "7.3" gives 0.73; "12" gives 1.2, clamped to 1.0; text with no leading number reads as 0.
    return juce::jlimit (0.0, 1.0, text.getDoubleValue() / 10.0);
}

juce::String TovekEditor::trimValueToText (double value)
{
    // A trim of 2.5 shows as "2.5 dB".
    return juce::String (value, 1) + " dB";
}

double TovekEditor::trimTextToValue (const juce::String& text)
{
    // Reads the leading number, so both "-6" and "-6.0 dB" give -6.0.
    return text.getDoubleValue();
}

//==============================================================================
void TovekEditor::parentSizeChanged()
{
    // Only the standalone program's window follows its content's size; a
    // plug-in host owns the window it puts the editor in.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        containerSizeKeeper.containerResized (*this);
}

// Forwarded only for the standalone program, like the size changes above.
void TovekEditor::parentHierarchyChanged()
{
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        containerSizeKeeper.editorHierarchyChanged (*this);
}

void TovekEditor::resized()
{
    // The same walk as the constructor, so each control gets the place of the row that built it.
    for (size_t r = 0; r < panel::controls.size(); ++r)
    {
        const auto& row = panel::controls[r];
        const auto slot = panel::slotOf (r);
        switch (row.kind)
        {
            case panel::Kind::knob:
                knobs[slot].setBounds (rectangleOf (row.bounds));
                knobLabels[slot].setBounds (rectangleOf (row.captionBounds));
                break;
            case panel::Kind::toggle: switches[slot].setBounds (rectangleOf (row.bounds)); break;
            case panel::Kind::jackSelector: jackSelectors[slot].setBounds (rectangleOf (row.bounds)); break;
        }
    }

    // The cabinet controls are not in the table and have fixed places of their own.
    impulseNameLabel.setBounds (rectangleOf (panel::impulseNamePlace));
    loadImpulseButton.setBounds (rectangleOf (panel::loadImpulsePlace));
    defaultImpulseButton.setBounds (rectangleOf (panel::defaultImpulsePlace));
}
