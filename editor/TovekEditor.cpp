#include "TovekEditor.h"

#include "PanelLookAndFeel.h"
#include "PanelStyle.h"

namespace
{
    namespace control = tovek::control;
    using tovek::parameterIndex;
    using tovek::ParameterTarget;

    // Each control's parameter, as its position in tovek::parameterTable.
    const std::array<int, 11> knobParameters {
        parameterIndex (control::ch1Volume), parameterIndex (control::ch1Bass), parameterIndex (control::ch1Treble),
        parameterIndex (control::ch2Volume), parameterIndex (control::ch2Bass), parameterIndex (control::ch2Treble),
        parameterIndex (control::tremSpeed), parameterIndex (control::tremIntensity),
        parameterIndex (control::tunerVolume), parameterIndex (control::tunerFrequency),
        parameterIndex (ParameterTarget::outputTrim)
    };

    const std::array<const char*, 11> knobNames {
        "Channel 1 volume", "Channel 1 bass", "Channel 1 treble",
        "Channel 2 volume", "Channel 2 bass", "Channel 2 treble",
        "Tremolo speed", "Tremolo intensity",
        "Tuner volume", "Tuner frequency",
        "Output trim, not on the schematic"
    };

    const std::array<const char*, 11> knobCaptions {
        "VOLUME", "BASS", "TREBLE",
        "VOLUME", "BASS", "TREBLE",
        "SPEED", "INTENSITY",
        "VOLUME", "FREQUENCY",
        "OUTPUT TRIM"
    };

    const std::array<int, 4> switchParameters {
        parameterIndex (control::brilliance), parameterIndex (control::standby), parameterIndex (control::tunerOn),
        parameterIndex (ParameterTarget::cabinet)
    };

    const std::array<const char*, 4> switchTexts { "Brilliance", "Standby", "Tuner on", "Cabinet" };

    const std::array<const char*, 4> switchTooltips {
        "The brilliance switch drawn in the final preamp stage.",
        "Engage the drawn standby connection to mute the input drive; the circuit's supply residual remains.",
        "Sound the built-in pitch-reference oscillator. It can sound without an input signal.",
        "Acoustic cabinet, not on the schematic. Bypass leaves the electrical speaker load connected."
    };

    const std::array<int, 2> jackParameters { parameterIndex (control::jack1), parameterIndex (control::jack2) };

    const tovek::ParameterEntry& parameterAt (int index) { return tovek::parameterTable[(size_t) index]; }

    // 219.6 to 500.4 degrees clockwise from twelve o'clock: lower left round
    // the top to lower right, the sweep of the amplifier's printed scales.
    const float rotaryStart = juce::MathConstants<float>::pi * 1.22f;
    const float rotaryEnd = juce::MathConstants<float>::pi * 2.78f;

    constexpr int dragPixelsForFullRange = 180;
}

TovekEditor::TovekEditor (TovekProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      panelLookAndFeel (std::make_unique<PanelLookAndFeel>())
{
    setLookAndFeel (panelLookAndFeel.get());
    setOpaque (true);
    setSize (1100, 700);
    // Not resizable: a wrapper or host that asks for another size gets this one.
    setResizeLimits (1100, 700, 1100, 700);

    auto& parameters = processorRef.parameters;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        knob.setName (knobNames[i]);
        knob.setTitle (knobNames[i]);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRotaryParameters (rotaryStart, rotaryEnd, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
        knob.setMouseDragSensitivity (dragPixelsForFullRange);
        knob.setPopupDisplayEnabled (false, false, this);
        knob.setScrollWheelEnabled (false);
        knob.setTooltip (juce::String (knobNames[i]) + ". Drag to turn; double-click to reset. Shift-drag for fine adjustment.");
        addAndMakeVisible (knob);

        knob.setColour (juce::Slider::textBoxTextColourId, PanelColours::ink);
        knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        knob.setColour (juce::Slider::textBoxHighlightColourId, PanelColours::line);

        const auto& parameter = parameterAt (knobParameters[i]);
        knobAttachments[i] = std::make_unique<SliderAttachment> (parameters, parameter.id, knob);

        // The attachment installs the parameter's own text conversions; the
        // panel's replace them, so this must come after it.
        if (parameter.target == ParameterTarget::outputTrim)
        {
            knob.textFromValueFunction = trimValueToText;
            knob.valueFromTextFunction = trimTextToValue;
        }
        else
        {
            knob.textFromValueFunction = knobValueToText;
            knob.valueFromTextFunction = knobTextToValue;
        }
        knob.updateText();

        auto& caption = knobLabels[i];
        caption.setText (knobCaptions[i], juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, PanelColours::ink);
        // A caption touches its knob's area; it must never take the knob's clicks.
        caption.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);
    }

    for (size_t k = 0; k < switches.size(); ++k)
    {
        auto& button = switches[k];
        button.setButtonText (switchTexts[k]);
        button.setTooltip (switchTooltips[k]);
        addAndMakeVisible (button);
        switchAttachments[k] = std::make_unique<ButtonAttachment> (parameters, parameterAt (switchParameters[k]).id, button);
    }

    for (size_t k = 0; k < jackSelectors.size(); ++k)
    {
        auto& selector = jackSelectors[k];
        const auto& parameter = parameterAt (jackParameters[k]);
        // Item ids from 1: id n is choice index n - 1, as the attachment maps them.
        selector.addItemList (TovekProcessor::choiceItems (parameter), 1);
        selector.setJustificationType (juce::Justification::centred);
        const auto name = "Channel " + juce::String ((int) k + 1) + " input jack";
        selector.setName (name);
        selector.setTitle (name);
        selector.setTooltip ("Select the channel's input-jack network as drawn on the schematic.");
        addAndMakeVisible (selector);
        jackAttachments[k] = std::make_unique<ComboBoxAttachment> (parameters, parameter.id, selector);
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

    timerCallback();
    startTimer (333);
}

TovekEditor::~TovekEditor()
{
    stopTimer();
    fileChooser.reset(); // an open dialog goes with its editor
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String TovekEditor::knobValueToText (double value)
{
    return juce::String (value * 10.0, 1);
}

double TovekEditor::knobTextToValue (const juce::String& text)
{
    return juce::jlimit (0.0, 1.0, text.getDoubleValue() / 10.0);
}

juce::String TovekEditor::trimValueToText (double value)
{
    return juce::String (value, 1) + " dB";
}

double TovekEditor::trimTextToValue (const juce::String& text)
{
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

void TovekEditor::parentHierarchyChanged()
{
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        containerSizeKeeper.editorHierarchyChanged (*this);
}

void TovekEditor::resized()
{
    // Channel sections: control n of channel c sits at a = 74 + 522c + 146n.
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < 3; ++n)
        {
            const int a = 74 + 522 * c + 146 * n;
            const auto index = (size_t) (3 * c + n);
            knobs[index].setBounds (a + 6, 153, 122, 139);
            knobLabels[index].setBounds (a, 296, 134, 22);
        }
    }

    jackSelectors[0].setBounds (437, 111, 81, 27);
    jackSelectors[1].setBounds (959, 111, 81, 27);

    switches[0].setBounds (52, 399, 160, 40);
    switches[1].setBounds (52, 466, 160, 40);

    // Lower sections; each caption starts on its knob's last pixel row, which
    // stays the knob's since captions take no clicks.
    knobs[6].setBounds (257, 393, 120, 138);
    knobLabels[6].setBounds (251, 530, 132, 22);
    knobs[7].setBounds (390, 393, 120, 138);
    knobLabels[7].setBounds (384, 530, 132, 22);
    knobs[8].setBounds (570, 393, 120, 138);
    knobLabels[8].setBounds (564, 530, 132, 22);
    knobs[9].setBounds (715, 393, 120, 138);
    knobLabels[9].setBounds (709, 530, 132, 22);
    switches[2].setBounds (731, 341, 133, 29);
    knobs[10].setBounds (913, 393, 120, 138);
    knobLabels[10].setBounds (901, 530, 144, 22);

    // The cabinet strip.
    switches[3].setBounds (53, 605, 138, 35);
    impulseNameLabel.setBounds (205, 613, 578, 26);
    loadImpulseButton.setBounds (804, 608, 123, 31);
    defaultImpulseButton.setBounds (939, 608, 105, 31);
}
