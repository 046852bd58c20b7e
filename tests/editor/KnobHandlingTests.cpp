// The knobs under the mouse: reset to the parameter's default, no wheel, a
// combined drag of 180 pixels over the whole range, a tenth of that rate with
// Shift held, and the framework's velocity mode with Ctrl.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // gtest builds a new fixture for each test. The helpers work through the processor's parameter
    // tree: value() reads in the parameter's own range, while getValue() on the parameter gives
    // the 0..1 proportion the drag tests compare.
    class KnobHandling : public ::testing::Test, protected EditorFixture
    {
    protected:
        // Reads the raw value, so outputTrim is read as -12 and not as its proportion.
        float value (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

        void setValue (const char* id, float v)
        {
            auto* p = processor->parameters.getParameter (id);
            // setValueNotifyingHost takes 0..1, so the value is converted first; without the
            // conversion -12 would be passed as a proportion.
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        }

        // Every press starts at this point, and the drag offsets are measured from it; it is also
        // passed as the mouse-down position of each event.
        const juce::Point<float> grip { 60.0f, 60.0f };

        static juce::ModifierKeys held (int modifiers)
        {
            // Adds the left button so drags look like left-button drags; the matching mouseUp
            // events pass the modifiers without it because the button is released by then.
            return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifiers);
        }

        // Drags from the grip through the given offsets (right, up) with the
        // modifiers held, from the proportion `start`; returns the proportion
        // after each offset.
        std::vector<float> dragThrough (const char* id, float start, int modifiers,
                                        std::initializer_list<juce::Point<float>> offsets)
        {
            auto& knob = access.knobFor (id);
            auto* parameter = processor->parameters.getParameter (id);
            // Unlike setValue, `start` is already a proportion and is set without conversion.
            parameter->setValueNotifyingHost (start);

            std::vector<float> proportions;
            knob.mouseDown (mouseEventOn (knob, grip, grip, held (modifiers)));
            for (const auto& offset : offsets)
            {
                // Offsets are (right, up) while screen y grows downwards, so up is subtracted.
                // Each offset is absolute from the grip, not added to the last one.
                knob.mouseDrag (mouseEventOn (knob, { grip.x + offset.x, grip.y - offset.y }, grip, held (modifiers)));
                proportions.push_back (parameter->getValue());
            }
            knob.mouseUp (mouseEventOn (knob, grip, grip, juce::ModifierKeys (modifiers)));
            return proportions;
        }
    };

    // `away` and `defaultValue` are in the parameter's own range; `away` only needs to differ from
    // the default, so a reset can be seen.
    struct KnobCase { const char* id; float away; float defaultValue; };
    const KnobCase resetCases[] = {
        { "ch1Volume", 0.9f, 0.5f },
        { "tremIntensity", 0.6f, 0.0f },
        { "outputTrim", -12.0f, 0.0f },
    };
}

TEST_F (KnobHandling, DoubleClickOrAltClickReturnsToTheParametersDefault)
{
    for (const auto& c : resetCases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = access.knobFor (c.id);

        // Moves off the default first, so a reset to the default can be observed.
        setValue (c.id, c.away);
        // A first click, then a second press followed by mouseDoubleClick, in the order a real
        // double click arrives.
        knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 1));
        knob.mouseUp (mouseEventOn (knob, grip, grip, {}, 1));
        knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 2));
        knob.mouseDoubleClick (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 2));
        knob.mouseUp (mouseEventOn (knob, grip, grip, {}, 2));
        EXPECT_FLOAT_EQ (value (c.id), c.defaultValue);

        // Moves away again, so the Alt-click is checked on its own and does not depend on the
        // double click having worked.
        setValue (c.id, c.away);
        const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        knob.mouseDown (mouseEventOn (knob, grip, grip, altClick));
        knob.mouseUp (mouseEventOn (knob, grip, grip, juce::ModifierKeys::altModifier));
        EXPECT_FLOAT_EQ (value (c.id), c.defaultValue);
    }
}

TEST_F (KnobHandling, TheWheelTurnsNothing)
{
    auto& knob = access.knobFor ("ch1Volume");
    setValue ("ch1Volume", 0.3f);

    juce::MouseWheelDetails wheel {};
    // Three wheel steps of 0.5 would move any wheel-driven knob, yet the value must stay at 0.3.
    wheel.deltaY = 0.5f;
    for (int turn = 0; turn < 3; ++turn)
        knob.mouseWheelMove (mouseEventOn (knob, grip, grip, {}), wheel);

    EXPECT_FLOAT_EQ (value ("ch1Volume"), 0.3f);
}

TEST_F (KnobHandling, ACombinedDragOf180PixelsCoversTheRange)
{
    // Right and up both turn the knob clockwise; the sum of the two counts.
    struct Step { float right; float up; float proportion; };
    // The expected proportion is (right + up) / 180 from 0, clamped to 0..1. For example, 45 + 45
    // = 90 gives 0.5, and 150 + 120 = 270 clamps to 1. Coming back to 90 + 90 gives 1.0 again, not
    // less, so the value follows the mouse-down position plus the movement rather than
    // accumulating clamped steps. -30 gives -0.17, which clamps to 0.
    const Step steps[] = {
        { 45.0f, 0.0f, 0.25f },
        { 45.0f, 45.0f, 0.5f },
        { 0.0f, 90.0f, 0.5f },
        { 90.0f, 90.0f, 1.0f },
        { 150.0f, 120.0f, 1.0f }, // beyond the end it stays there
        { 90.0f, 90.0f, 1.0f },   // still the position at mouse-down plus the movement
        { -30.0f, 0.0f, 0.0f },   // below the start it stays at the start
    };

    // The two knobs have different ranges, but proportions are compared, so one table serves both.
    for (const char* id : { "ch1Bass", "outputTrim" })
    {
        SCOPED_TRACE (id);
        auto& knob = access.knobFor (id);
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (0.0f);

        knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier));
        for (const auto& s : steps)
        {
            const juce::Point<float> to { grip.x + s.right, grip.y - s.up };
            knob.mouseDrag (mouseEventOn (knob, to, grip, juce::ModifierKeys::leftButtonModifier));
            EXPECT_NEAR (parameter->getValue(), s.proportion, 1e-4) << "after " << s.right << " right, " << s.up << " up";
        }
        knob.mouseUp (mouseEventOn (knob, grip, grip, {}));
    }
}

TEST_F (KnobHandling, AShiftDragMovesATenthAsFarAsAPlainDrag)
{
    // Movements (right, up) in pixels; from 0.4 none of the plain ones reaches an end.
    const juce::Point<float> drags[] = { { 45.0f, 0.0f }, { 30.0f, 60.0f }, { 0.0f, 90.0f }, { -36.0f, 0.0f }, { 7.0f, -4.0f } };

    for (const char* id : { "ch1Treble", "outputTrim" })
    {
        for (const auto& drag : drags)
        {
            SCOPED_TRACE (juce::String (id) + " dragged " + juce::String (drag.x) + " right, " + juce::String (drag.y) + " up");
            // Each measurement is its own press and release from 0.4, so the plain and Shift drags
            // start from the same point.
            const float plain = dragThrough (id, 0.4f, 0, { drag }).back() - 0.4f;
            const float fine = dragThrough (id, 0.4f, juce::ModifierKeys::shiftModifier, { drag }).back() - 0.4f;

            // For example, 30 right and 60 up give 90 / 180 = 0.5, so the plain drag ends at 0.9
            // and the Shift drag should move 0.05. -36 right gives -0.2.
            EXPECT_NEAR (plain, (drag.x + drag.y) / 180.0f, 1e-3f);
            EXPECT_NEAR (fine, plain / 10.0f, 1e-3f);
        }
    }
}

TEST_F (KnobHandling, ShiftPressedOrReleasedMidDragChangesTheRateWithoutAJump)
{
    auto& knob = access.knobFor ("ch1Volume");
    auto* parameter = processor->parameters.getParameter ("ch1Volume");
    parameter->setValueNotifyingHost (0.4f);

    struct Step { float right; int modifiers; float proportion; };
    // Pixels count at full rate without Shift and at a tenth with it, from the current position.
    // From 18 to 54 with Shift, 36 pixels count as 3.6, giving 21.6. From 54 to 72 without Shift,
    // 18 more give 39.6. Where only the modifiers change, the value must not move.
    const Step steps[] = {
        { 18.0f, 0, 0.4f + 18.0f / 180.0f },
        { 18.0f, juce::ModifierKeys::shiftModifier, 0.4f + 18.0f / 180.0f }, // Shift pressed, mouse still
        { 54.0f, juce::ModifierKeys::shiftModifier, 0.4f + 21.6f / 180.0f },
        { 54.0f, 0, 0.4f + 21.6f / 180.0f },                                 // Shift released, mouse still
        { 72.0f, 0, 0.4f + 39.6f / 180.0f },
    };

    knob.mouseDown (mouseEventOn (knob, grip, grip, held (0)));
    for (const auto& s : steps)
    {
        knob.mouseDrag (mouseEventOn (knob, { grip.x + s.right, grip.y }, grip, held (s.modifiers)));
        EXPECT_NEAR (parameter->getValue(), s.proportion, 1e-3f) << "at " << s.right << " right";
    }
    knob.mouseUp (mouseEventOn (knob, grip, grip, {}));
}

TEST_F (KnobHandling, CtrlDragsInVelocityModeWithOrWithoutShift)
{
    // The framework's own slider, set up as the knob, is the reference.
    auto& knob = access.knobFor ("ch1Bass");
    // The reference copies the knob's range, skew, rotary parameters, drag sensitivity and bounds,
    // so both see the same geometry for the same mouse path.
    juce::Slider reference (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    reference.setRange (knob.getMinimum(), knob.getMaximum(), knob.getInterval());
    reference.setSkewFactor (knob.getSkewFactor());
    reference.setRotaryParameters (knob.getRotaryParameters());
    reference.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
    reference.setMouseDragSensitivity (knob.getMouseDragSensitivity());
    reference.setBounds (knob.getBounds());

    // Each point is an offset from the grip, as in dragThrough; the small steps and the 1-pixel
    // step give the velocity mode different speeds to respond to.
    const std::initializer_list<juce::Point<float>> path { { 4.0f, 0.0f }, { 12.0f, 3.0f }, { 40.0f, 10.0f }, { 41.0f, 10.0f }, { 20.0f, -5.0f } };

    // The cast makes both elements int, because Ctrl alone is an enum value while Ctrl | Shift is
    // already an int.
    for (const int modifiers : { (int) juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier })
    {
        SCOPED_TRACE (juce::ModifierKeys (modifiers).isShiftDown() ? "Ctrl and Shift" : "Ctrl");
        const auto proportions = dragThrough ("ch1Bass", 0.3f, modifiers, path);

        // Starts the reference at proportion 0.3 without notifications, matching the start
        // dragThrough gives the knob.
        reference.setValue (reference.proportionOfLengthToValue (0.3), juce::dontSendNotification);
        reference.mouseDown (mouseEventOn (reference, grip, grip, held (modifiers)));
        size_t step = 0;
        for (const auto& offset : path)
        {
            reference.mouseDrag (mouseEventOn (reference, { grip.x + offset.x, grip.y - offset.y }, grip, held (modifiers)));
            // proportions holds one entry per path point, in order, so a running index pairs them
            // with the reference's values.
            EXPECT_NEAR (proportions[step++], reference.valueToProportionOfLength (reference.getValue()), 1e-4);
        }
        reference.mouseUp (mouseEventOn (reference, grip, grip, juce::ModifierKeys (modifiers)));

        // Velocity mode, not a plain drag: 41 pixels right and 10 up would be 0.28 of the range.
        EXPECT_GT (std::abs (proportions[3] - (0.3f + 51.0f / 180.0f)), 0.02f);
    }
}
