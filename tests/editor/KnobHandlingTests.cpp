// The knobs under the mouse: reset to the parameter's default, no wheel, and
// a combined drag of 180 pixels over the whole range.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    class KnobHandling : public ::testing::Test, protected EditorFixture
    {
    protected:
        float value (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

        void setValue (const char* id, float v)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        }

        const juce::Point<float> grip { 60.0f, 60.0f };
    };

    struct KnobCase { size_t index; const char* id; float away; float defaultValue; };
    const KnobCase resetCases[] = {
        { 0, "ch1Volume", 0.9f, 0.5f },
        { 7, "tremIntensity", 0.6f, 0.0f },
        { 10, "outputTrim", -12.0f, 0.0f },
    };
}

TEST_F (KnobHandling, DoubleClickOrAltClickReturnsToTheParametersDefault)
{
    for (const auto& c : resetCases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = access.knobs()[c.index];

        setValue (c.id, c.away);
        knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 1));
        knob.mouseUp (mouseEventOn (knob, grip, grip, {}, 1));
        knob.mouseDown (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 2));
        knob.mouseDoubleClick (mouseEventOn (knob, grip, grip, juce::ModifierKeys::leftButtonModifier, 2));
        knob.mouseUp (mouseEventOn (knob, grip, grip, {}, 2));
        EXPECT_FLOAT_EQ (value (c.id), c.defaultValue);

        setValue (c.id, c.away);
        const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        knob.mouseDown (mouseEventOn (knob, grip, grip, altClick));
        knob.mouseUp (mouseEventOn (knob, grip, grip, juce::ModifierKeys::altModifier));
        EXPECT_FLOAT_EQ (value (c.id), c.defaultValue);
    }
}

TEST_F (KnobHandling, TheWheelTurnsNothing)
{
    auto& knob = access.knobs()[0];
    setValue ("ch1Volume", 0.3f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    for (int turn = 0; turn < 3; ++turn)
        knob.mouseWheelMove (mouseEventOn (knob, grip, grip, {}), wheel);

    EXPECT_FLOAT_EQ (value ("ch1Volume"), 0.3f);
}

TEST_F (KnobHandling, ACombinedDragOf180PixelsCoversTheRange)
{
    // Right and up both turn the knob clockwise; the sum of the two counts.
    struct Step { float right; float up; float proportion; };
    const Step steps[] = {
        { 45.0f, 0.0f, 0.25f },
        { 45.0f, 45.0f, 0.5f },
        { 0.0f, 90.0f, 0.5f },
        { 90.0f, 90.0f, 1.0f },
        { 150.0f, 120.0f, 1.0f }, // beyond the end it stays there
        { 90.0f, 90.0f, 1.0f },   // still the position at mouse-down plus the movement
        { -30.0f, 0.0f, 0.0f },   // below the start it stays at the start
    };

    for (const auto& [index, id] : { std::pair<size_t, const char*> { 1, "ch1Bass" }, { 10, "outputTrim" } })
    {
        SCOPED_TRACE (id);
        auto& knob = access.knobs()[index];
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
