// Every control of the panel with every property it is built with, as one
// table: its kind, bounds, name, title and tooltip, and by kind the knobs'
// rotary angles, text box, drag sensitivity, pop-up and wheel settings,
// colours and value texts, the captions' and labels' alignment and colours,
// the selectors' items, and the parameter each control is attached to, kept
// in step with it both ways. The texts a knob's value box shows and reads are
// checked here too, on the knobs of this table.

#include "EditorTestSupport.h"
#include "PanelStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
    // Selects which branch of the row switch checks a control's own properties; each caption row
    // comes from the same helper call as its knob.
    enum class Kind { knob, caption, switchButton, jackSelector, textButton, nameLabel };

    // The value texts of a knob: 0..1 shown as 0.0 to 10.0, or decibels.
    enum class Texts { none, tenths, decibels };

    // One row per control. A row holds no component, only a lookup through the test access, so the
    // table is built before any control is touched and is checked against whatever editor the
    // fixture made.
    struct ControlRow
    {
        // Label for SCOPED_TRACE: the parameter id for attached controls, the caption text for
        // captions, and a short tag for the buttons and the name label.
        const char* what;
        std::function<juce::Component& (TovekEditorTestAccess&)> find;
        Kind kind;
        juce::Rectangle<int> bounds;
        juce::String name;      // also the title, except on the text buttons, which have none
        juce::String tooltip;
        juce::String text;      // caption, button or label text; empty for knobs and selectors
        const char* parameter;  // nullptr when not attached
        // Only knob rows set this; every other row keeps none.
        Texts texts = Texts::none;
    };

    // Appended to each knob's name to form its tooltip, e.g. "Channel 1 volume. Drag to turn;
    // double-click to reset. Shift-drag for fine adjustment."
    const juce::String knobHint (". Drag to turn; double-click to reset. Shift-drag for fine adjustment.");
    // The same tooltip serves both selectors.
    const juce::String jackTip ("Select the channel's input-jack network as drawn on the schematic.");

    // Rows come in the order the editor adds its children: knob and caption pairs, then switches,
    // selectors, the two text buttons and the name label.
    std::vector<ControlRow> panelControls()
    {
        std::vector<ControlRow> rows;
        // Each call pushes two rows: the knob, with its name as title and name plus hint as
        // tooltip, attached to the parameter of its id; then its caption, with no name or tooltip
        // and no parameter. Texts defaults to tenths.
        const auto knob = [&rows] (juce::Rectangle<int> bounds, const char* name, const char* id,
                                   juce::Rectangle<int> captionBounds, const char* caption, Texts texts = Texts::tenths) {
            // The lookup captures the id by value, a pointer to a string literal, so it stays
            // valid after the helper returns.
            rows.push_back ({ id, [id] (TovekEditorTestAccess& a) -> juce::Component& { return a.controlFor (id); },
                              Kind::knob, bounds, name, name + knobHint, {}, id, texts });
            rows.push_back ({ caption, [id] (TovekEditorTestAccess& a) -> juce::Component& { return a.captionFor (id); },
                              Kind::caption, captionBounds, {}, {}, caption, nullptr });
        };
        knob ({ 80, 153, 122, 139 }, "Channel 1 volume", "ch1Volume", { 74, 296, 134, 22 }, "VOLUME");
        knob ({ 226, 153, 122, 139 }, "Channel 1 bass", "ch1Bass", { 220, 296, 134, 22 }, "BASS");
        knob ({ 372, 153, 122, 139 }, "Channel 1 treble", "ch1Treble", { 366, 296, 134, 22 }, "TREBLE");
        knob ({ 602, 153, 122, 139 }, "Channel 2 volume", "ch2Volume", { 596, 296, 134, 22 }, "VOLUME");
        knob ({ 748, 153, 122, 139 }, "Channel 2 bass", "ch2Bass", { 742, 296, 134, 22 }, "BASS");
        knob ({ 894, 153, 122, 139 }, "Channel 2 treble", "ch2Treble", { 888, 296, 134, 22 }, "TREBLE");
        knob ({ 257, 393, 120, 138 }, "Tremolo speed", "tremSpeed", { 251, 530, 132, 22 }, "SPEED");
        knob ({ 390, 393, 120, 138 }, "Tremolo intensity", "tremIntensity", { 384, 530, 132, 22 }, "INTENSITY");
        knob ({ 570, 393, 120, 138 }, "Tuner volume", "tunerVolume", { 564, 530, 132, 22 }, "VOLUME");
        knob ({ 715, 393, 120, 138 }, "Tuner frequency", "tunerFrequency", { 709, 530, 132, 22 }, "FREQUENCY");
        // The only decibels knob, which the value-box test finds by its texts.
        knob ({ 913, 393, 120, 138 }, "Output trim, not on the schematic", "outputTrim", { 901, 530, 144, 22 }, "OUTPUT TRIM",
              Texts::decibels);

        // Switch rows have an empty name and so an empty title; the text is the button's own text
        // and the id is also the attached parameter.
        const auto toggle = [&rows] (juce::Rectangle<int> bounds, const char* text, const char* tooltip, const char* id) {
            rows.push_back ({ id, [id] (TovekEditorTestAccess& a) -> juce::Component& { return a.controlFor (id); },
                              Kind::switchButton, bounds, {}, tooltip, text, id });
        };
        toggle ({ 52, 399, 160, 40 }, "Brilliance", "The brilliance switch drawn in the final preamp stage.", "brilliance");
        toggle ({ 52, 466, 160, 40 }, "Standby",
                "Engage the drawn standby connection to mute the input drive; the circuit's supply residual remains.", "standby");
        toggle ({ 731, 341, 133, 29 }, "Tuner on",
                "Sound the built-in pitch-reference oscillator. It can sound without an input signal.", "tunerOn");
        toggle ({ 53, 605, 138, 35 }, "Cabinet",
                "Acoustic cabinet, not on the schematic. Bypass leaves the electrical speaker load connected.", "cabinet");

        // Selectors show no text of their own; each is attached to the parameter of its id.
        rows.push_back ({ "jack1", [] (TovekEditorTestAccess& a) -> juce::Component& { return a.controlFor ("jack1"); },
                          Kind::jackSelector, { 437, 111, 81, 27 }, "Channel 1 input jack", jackTip, {}, "jack1" });
        rows.push_back ({ "jack2", [] (TovekEditorTestAccess& a) -> juce::Component& { return a.controlFor ("jack2"); },
                          Kind::jackSelector, { 959, 111, 81, 27 }, "Channel 2 input jack", jackTip, {}, "jack2" });

        // The text buttons have their text as name, no title (see the title check below) and no
        // parameter.
        rows.push_back ({ "LOAD", [] (TovekEditorTestAccess& a) -> juce::Component& { return a.loadImpulseButton(); },
                          Kind::textButton, { 804, 608, 123, 31 }, "LOAD IR...",
                          "Load an acoustic cabinet impulse response audio file; gain and leading delay are preserved.",
                          "LOAD IR...", nullptr });
        rows.push_back ({ "DEFAULT", [] (TovekEditorTestAccess& a) -> juce::Component& { return a.defaultImpulseButton(); },
                          Kind::textButton, { 939, 608, 105, 31 }, "DEFAULT", "Restore the assumed 2x12 open-back acoustic cabinet.",
                          "DEFAULT", nullptr });
        // The name label has no name; both its tooltip and its initial text are the built-in
        // cabinet's name.
        rows.push_back ({ "impulse name", [] (TovekEditorTestAccess& a) -> juce::Component& { return a.impulseNameLabel(); },
                          Kind::nameLabel, { 205, 613, 578, 26 }, {}, builtInCabinetName, builtInCabinetName, nullptr });
        return rows;
    }

    class ControlProperties : public ::testing::Test, protected EditorFixture
    {
    protected:
        // Looks a parameter up by id in the processor's tree; a missing id only trips jassert in
        // debug builds.
        juce::RangedAudioParameter& parameter (const char* id)
        {
            auto* p = processor->parameters.getParameter (id);
            jassert (p != nullptr);
            return *p;
        }

        // Takes the value in the parameter's own units and normalises it before notifying, so
        // attached controls hear the change; e.g. 5.0 on the trim is a dB value.
        void setParameterValue (const char* id, float value)
        {
            auto& p = parameter (id);
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }

        // Reads the raw value in the parameter's own units: 0 or 1 for a switch, dB for the trim.
        float parameterValue (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

        void checkKnob (juce::Slider& knob, const char* id, Texts texts);
        void checkSwitch (juce::ToggleButton& button, const char* id);
        void checkJackSelector (juce::ComboBox& selector, const char* id);
    };

    // Returning an AssertionResult lets EXPECT_TRUE report which colour id failed. The colour must
    // be set on the control itself: one only inherited from the look-and-feel fails even if it
    // matches.
    template <typename Control>
    ::testing::AssertionResult hasOwnColour (const Control& control, int colourId, juce::Colour expected)
    {
        if (! control.isColourSpecified (colourId))
            return ::testing::AssertionFailure() << "colour 0x" << juce::String::toHexString (colourId) << " is not set on the control";
        const auto actual = control.findColour (colourId);
        if (actual != expected)
            return ::testing::AssertionFailure() << "colour 0x" << juce::String::toHexString (colourId) << " is 0x"
                                                 << actual.toDisplayString (true) << ", not 0x" << expected.toDisplayString (true);
        return ::testing::AssertionSuccess();
    }
}

void ControlProperties::checkKnob (juce::Slider& knob, const char* id, Texts texts)
{
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    // 1.22 pi and 2.78 pi in single precision: 219.6 and 500.4 degrees.
    const auto rotary = knob.getRotaryParameters();
    EXPECT_EQ (rotary.startAngleRadians, 3.8327432f);
    EXPECT_EQ (rotary.endAngleRadians, 8.733627f);
    EXPECT_TRUE (rotary.stopAtEnd);

    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getTextBoxWidth(), 90);
    EXPECT_EQ (knob.getTextBoxHeight(), 22);

    EXPECT_EQ (knob.getMouseDragSensitivity(), 180);
    EXPECT_FALSE (knob.isScrollWheelEnabled());

    EXPECT_TRUE (hasOwnColour (knob, juce::Slider::textBoxTextColourId, PanelColours::ink));
    EXPECT_TRUE (hasOwnColour (knob, juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000)));
    EXPECT_TRUE (hasOwnColour (knob, juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000)));
    EXPECT_TRUE (hasOwnColour (knob, juce::Slider::textBoxHighlightColourId, PanelColours::line));

    // No value pop-up, neither on a drag nor on hover: either setting would
    // open one as the mouse goes down.
    const juce::Point<float> grip { 60.0f, 60.0f };
    knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr) << "a value pop-up opened";
    // Releasing the button ends the gesture the mouse-down began before the attachment checks move
    // the knob.
    knob.mouseUp (mouseEventOn (knob, grip, grip, {}));

    // The attachment: the parameter's range, step and default, kept in step
    // both ways.
    auto& p = parameter (id);
    const auto& range = p.getNormalisableRange();
    // The attachment must have copied the parameter's range field by field: start, end, step and
    // skew.
    EXPECT_EQ (knob.getMinimum(), range.start);
    EXPECT_EQ (knob.getMaximum(), range.end);
    EXPECT_EQ (knob.getInterval(), range.interval);
    EXPECT_EQ (knob.getSkewFactor(), range.skew);
    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    // Double-click returns to the default in the knob's units, i.e. the normalised default
    // converted back.
    EXPECT_FLOAT_EQ ((float) knob.getDoubleClickReturnValue(), p.convertFrom0to1 (p.getDefaultValue()));
    // Host side to knob: normalised 0.25 must reach the knob as its value in real units.
    p.setValueNotifyingHost (0.25f);
    EXPECT_NEAR (knob.getValue(), p.convertFrom0to1 (0.25f), 1e-6);
    // Synchronous notification makes the attachment update the parameter before the next line
    // reads it.
    knob.setValue (p.convertFrom0to1 (0.75f), juce::sendNotificationSync);
    EXPECT_NEAR (p.getValue(), 0.75f, 1e-6);

    // The panel's value texts, in place of the parameter's own.
    if (texts == Texts::decibels)
    {
        EXPECT_EQ (knob.getTextFromValue (-6.5), "-6.5 dB");
        EXPECT_DOUBLE_EQ (knob.getValueFromText ("-6.5"), -6.5);
    }
    else
    {
        // Tenths: the value is shown times ten with one decimal, 0.25 as "2.5", and typed text is
        // divided by ten.
        EXPECT_EQ (knob.getTextFromValue (0.25), "2.5");
        EXPECT_DOUBLE_EQ (knob.getValueFromText ("2.5"), 0.25);
    }
}

void ControlProperties::checkSwitch (juce::ToggleButton& button, const char* id)
{
    auto& p = parameter (id);
    // Setting 1 then 0 checks the parameter-to-button direction and leaves the switch off, so the
    // first click must turn it on.
    p.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());
    p.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (button.getToggleState());
    // clickAndWait because the click arrives as a message, not at once.
    clickAndWait (button);
    EXPECT_EQ (parameterValue (id), 1.0f);
    clickAndWait (button);
    EXPECT_EQ (parameterValue (id), 0.0f);
}

void ControlProperties::checkJackSelector (juce::ComboBox& selector, const char* id)
{
    EXPECT_EQ (selector.getJustificationType().getFlags(), juce::Justification::centred);
    ASSERT_EQ (selector.getNumItems(), 3);
    for (int item = 0; item < 3; ++item)
    {
        // Ids run from 1, since a combo box treats id 0 as nothing selected.
        EXPECT_EQ (selector.getItemId (item), item + 1);
        EXPECT_EQ (selector.getItemText (item), juce::String (item + 1));
    }

    // A fresh selector shows its parameter's default, item "1"; choice index
    // 0, 1, 2 is item "1", "2", "3".
    EXPECT_EQ (selector.getSelectedId(), 1);
    auto& p = parameter (id);
    // Choice index 2 normalised; the selector must then show id 3. Selecting id 2 below must give
    // index 1.
    p.setValueNotifyingHost (p.convertTo0to1 (2.0f));
    EXPECT_EQ (selector.getSelectedId(), 3);
    selector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.convertFrom0to1 (p.getValue()), 1.0f);
}

TEST_F (ControlProperties, EveryControlIsBuiltAsThePanelDrawsIt)
{
    const auto rows = panelControls();
    // 11 knob and caption pairs, 4 switches, 2 selectors, 2 text buttons and the name label: 31
    // rows.
    ASSERT_EQ (rows.size(), 11u * 2u + 4u + 2u + 3u);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto& control = row.find (access);
        // Every control is a direct child of the editor, not nested in a group.
        EXPECT_EQ (control.getParentComponent(), editor.get());
        EXPECT_TRUE (control.isVisible());
        EXPECT_EQ (control.getBounds(), row.bounds);
        EXPECT_EQ (control.getName(), row.name);
        EXPECT_EQ (control.getTitle(), row.kind == Kind::textButton ? juce::String() : row.name);
        // A control that cannot take a tooltip fails here instead of being skipped.
        if (auto* tipped = dynamic_cast<juce::SettableTooltipClient*> (&control))
            EXPECT_EQ (tipped->getTooltip(), row.tooltip);
        else
            ADD_FAILURE() << "takes no tooltip";

        // An ASSERT inside a case leaves the whole test, so a control of the wrong type stops the
        // rows after it.
        switch (row.kind)
        {
            case Kind::knob:
            {
                auto* knob = dynamic_cast<juce::Slider*> (&control);
                ASSERT_NE (knob, nullptr) << "not a slider";
                checkKnob (*knob, row.parameter, row.texts);
                break;
            }
            case Kind::caption:
            {
                auto* caption = dynamic_cast<juce::Label*> (&control);
                ASSERT_NE (caption, nullptr) << "not a label";
                EXPECT_EQ (caption->getText(), row.text);
                EXPECT_EQ (caption->getJustificationType().getFlags(), juce::Justification::centred);
                EXPECT_TRUE (hasOwnColour (*caption, juce::Label::textColourId, PanelColours::ink));
                // Both start true, so they pass only if the caption reports that neither it nor
                // its children take clicks.
                bool takesClicks = true, childrenTakeClicks = true;
                caption->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
                EXPECT_FALSE (takesClicks);
                EXPECT_FALSE (childrenTakeClicks);
                break;
            }
            case Kind::switchButton:
            {
                auto* button = dynamic_cast<juce::ToggleButton*> (&control);
                ASSERT_NE (button, nullptr) << "not a toggle button";
                EXPECT_EQ (button->getButtonText(), row.text);
                checkSwitch (*button, row.parameter);
                break;
            }
            case Kind::jackSelector:
            {
                auto* selector = dynamic_cast<juce::ComboBox*> (&control);
                ASSERT_NE (selector, nullptr) << "not a combo box";
                checkJackSelector (*selector, row.parameter);
                break;
            }
            case Kind::textButton:
            {
                auto* button = dynamic_cast<juce::TextButton*> (&control);
                ASSERT_NE (button, nullptr) << "not a text button";
                EXPECT_EQ (button->getButtonText(), row.text);
                EXPECT_FALSE (button->getClickingTogglesState());
                break;
            }
            case Kind::nameLabel:
            {
                auto* label = dynamic_cast<juce::Label*> (&control);
                ASSERT_NE (label, nullptr) << "not a label";
                EXPECT_EQ (label->getText(), row.text);
                EXPECT_EQ (label->getJustificationType().getFlags(), juce::Justification::centredLeft);
                EXPECT_TRUE (hasOwnColour (*label, juce::Label::textColourId, PanelColours::ink));
                // A scale of 1.0 keeps the cabinet name from being squeezed narrower to fit.
                EXPECT_EQ (label->getMinimumHorizontalScale(), 1.0f);
                break;
            }
        }
    }
}

// What the value box shows for a value, and what typing into it sets.
TEST_F (ControlProperties, ValueBoxesShowAndReadThePanelsTexts)
{
    const auto rows = panelControls();
    // Returns the first knob with the given texts: tenths finds "ch1Volume", decibels finds
    // "outputTrim". It dereferences the search result, so the table must hold a knob of each kind.
    const auto knobOf = [&rows] (Texts texts) -> const ControlRow& {
        return *std::find_if (rows.begin(), rows.end(), [texts] (const ControlRow& row) { return row.kind == Kind::knob && row.texts == texts; });
    };
    const auto& volume = knobOf (Texts::tenths);
    const auto& trim = knobOf (Texts::decibels);
    // The value box is found as the slider's Label child each time it is used.
    const auto boxOf = [this] (const ControlRow& row) -> juce::Label& {
        return valueBoxOf (dynamic_cast<juce::Slider&> (row.find (access)));
    };

    // Rows are held by reference into the table, which lives for the whole test.
    struct Shown { const ControlRow& knob; double value; const char* text; };
    for (const auto& c : { Shown { volume, 0.5, "5.0" }, Shown { volume, 0.0, "0.0" }, Shown { volume, 1.0, "10.0" },
                           Shown { volume, 0.37, "3.7" }, Shown { trim, 0.0, "0.0 dB" }, Shown { trim, -24.0, "-24.0 dB" },
                           Shown { trim, 12.0, "12.0 dB" } })
    {
        SCOPED_TRACE (c.text);
        // Away first, so the box must change to show the value.
        setParameterValue (c.knob.parameter, &c.knob == &trim ? 5.0f : 0.9f);
        setParameterValue (c.knob.parameter, (float) c.value);
        // E.g. volume 0.37 must show "3.7", and trim -24.0 must show "-24.0 dB".
        EXPECT_EQ (boxOf (c.knob).getText(), c.text);
    }

    struct Typed { const ControlRow& knob; const char* text; float value; };
    // Typed text beyond the range is clamped: "12" reads as 1.2 and sets 1.0, "20" dB sets 12.0;
    // text that is not a number, "abc", is expected to set 0, and a unit suffix is expected to be
    // accepted.
    for (const auto& c : { Typed { volume, "7.5", 0.75f }, Typed { volume, "12", 1.0f }, Typed { volume, "-3", 0.0f },
                           Typed { volume, "abc", 0.0f }, Typed { trim, "20", 12.0f }, Typed { trim, "-40", -24.0f },
                           Typed { trim, "3 dB", 3.0f } })
    {
        SCOPED_TRACE (c.text);
        // The start value differs from every expected result, so each typed text must move the
        // parameter.
        setParameterValue (c.knob.parameter, &c.knob == &trim ? 5.0f : 0.5f);
        // Synchronous notification carries the text through the slider to the parameter before it
        // is read.
        boxOf (c.knob).setText (c.text, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (c.knob.parameter), c.value, 1e-6);
    }
}

// The framework keeps the tooltip delay to itself, and its tooltip timer polls
// only every 123 ms, so 650 ms cannot be told from the default 700 ms by
// watching a tip appear. The member is read through an explicit template
// instantiation, which C++ exempts from access checking.
namespace
{
    // Tag type naming the pointer-to-member type. Its friend declaration makes delayMember
    // findable only by argument-dependent lookup on a TooltipDelay argument.
    struct TooltipDelay
    {
        using Member = int juce::TooltipWindow::*;
        friend Member delayMember (TooltipDelay);
    };

    template <typename Tag, typename Tag::Member member>
    struct ExposeMember
    {
        // Defines that friend for the tag, returning the member pointer given as template
        // argument.
        friend typename Tag::Member delayMember (Tag) { return member; }
    };

    // This single instantiation defines delayMember; without one it would not link, and a second
    // would define it twice.
    template struct ExposeMember<TooltipDelay, &juce::TooltipWindow::millisecondsBeforeTipAppears>;
}

TEST_F (ControlProperties, TheTooltipWindowWaits650MillisecondsOverTheEditor)
{
    auto& tooltipWindow = access.tooltipWindow();
    // The returned pointer to member is applied to the editor's own tooltip window to read the
    // delay directly.
    EXPECT_EQ (tooltipWindow.*delayMember (TooltipDelay {}), 650);
    EXPECT_EQ (tooltipWindow.getParentComponent(), editor.get());
    EXPECT_FALSE (tooltipWindow.isVisible());
}
