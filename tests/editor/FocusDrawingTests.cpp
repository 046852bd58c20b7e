// What the keyboard focus adds to the panel: the accent ring around a knob
// whose value is being typed, and the accent outline of a focused switch or
// button. Focus needs a window on a display, so these run under Xvfb. Each is
// measured as the difference between the control drawn with and without the
// focus: only the ring or the outline may change, and in the accent colour.

#include "EditorTestSupport.h"
#include "PanelStyle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    class FocusDrawing : public ::testing::Test, protected EditorFixture
    {
    protected:
        FocusDrawing()
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessageLoopFor (50);
        }

        ~FocusDrawing() override
        {
            juce::Component::unfocusAllComponents();
            editor->removeFromDesktop();
        }

        static juce::Image snapshotOf (juce::Component& control)
        {
            return control.createComponentSnapshot (control.getLocalBounds(), true, 1.0f);
        }

        // Where pixels changed with the focus, and how many of them moved
        // towards the accent colour (anti-aliased pixels only partly).
        struct Change
        {
            int count = 0;
            int towardsAccent = 0;
            juce::Rectangle<int> area;
        };

        static int distanceToAccent (juce::Colour c)
        {
            const auto accent = PanelColours::accent;
            return std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
                   + std::abs (c.getBlue() - accent.getBlue());
        }

        static Change changeBetween (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> within,
                                     const std::function<bool (juce::Point<int>)>& allowed, int& outside)
        {
            Change change;
            outside = 0;
            for (int y = within.getY(); y < within.getBottom(); ++y)
                for (int x = within.getX(); x < within.getRight(); ++x)
                {
                    const auto a = before.getPixelAt (x, y);
                    const auto b = after.getPixelAt (x, y);
                    if (a == b)
                        continue;
                    ++change.count;
                    change.area = change.count == 1 ? juce::Rectangle<int> (x, y, 1, 1)
                                                    : change.area.getUnion ({ x, y, 1, 1 });
                    if (! allowed ({ x, y }))
                        ++outside;
                    change.towardsAccent += distanceToAccent (b) < distanceToAccent (a) ? 1 : 0;
                }
            return change;
        }
    };
}

TEST_F (FocusDrawing, AKnobBeingTypedIntoShowsTheAccentRing)
{
    auto& knob = access.knobs()[0];
    auto& style = dynamic_cast<juce::Slider::LookAndFeelMethods&> (knob.getLookAndFeel());
    const auto area = style.getSliderLayout (knob).sliderBounds;
    const float r = (float) juce::jmin (area.getWidth(), area.getHeight()) * 0.31f;
    const auto centre = area.toFloat().getCentre();

    const auto unfocused = snapshotOf (knob);
    valueBoxOf (knob).showEditor();
    runMessageLoopFor (50);
    ASSERT_TRUE (knob.hasKeyboardFocus (true)) << "the value box's editor did not take the focus";
    const auto focused = snapshotOf (knob);
    valueBoxOf (knob).hideEditor (true);

    // The ring: radius r + 5, 1.3 wide, plus a pixel of anti-aliasing.
    const auto onRing = [&] (juce::Point<int> p) {
        const float d = p.toFloat().translated (0.5f, 0.5f).getDistanceFrom (centre);
        return std::abs (d - (r + 5.0f)) <= 0.65f + 1.0f;
    };
    int outside = 0;
    const auto change = changeBetween (unfocused, focused, area, onRing, outside);
    EXPECT_GT (change.count, 150) << "no ring was drawn";
    EXPECT_EQ (outside, 0) << "pixels changed off the ring of radius r + 5, within " << change.area.toString();
    // Where the ring crosses the knob's shadow a few blended pixels may not.
    EXPECT_GE (change.towardsAccent, change.count * 95 / 100) << "the ring is not drawn in the accent colour";
}

TEST_F (FocusDrawing, AFocusedSwitchOrButtonIsOutlinedInTheAccentColour)
{
    for (juce::Button* button : { static_cast<juce::Button*> (&access.switches()[1]),
                                  static_cast<juce::Button*> (&access.loadImpulseButton()) })
    {
        SCOPED_TRACE (button->getButtonText());
        const auto unfocused = snapshotOf (*button);
        button->grabKeyboardFocus();
        runMessageLoopFor (20);
        ASSERT_TRUE (button->hasKeyboardFocus (true));
        const auto focused = snapshotOf (*button);
        juce::Component::unfocusAllComponents();

        // The outline of the box inset by one pixel, one pixel wide, with
        // corners of radius 4.
        const auto box = button->getLocalBounds().toFloat().reduced (1.0f);
        const auto onOutline = [&box] (juce::Point<int> p) {
            const auto centre = p.toFloat().translated (0.5f, 0.5f);
            return ! box.reduced (2.5f).contains (centre) && box.expanded (1.0f).contains (centre);
        };
        int outside = 0;
        const auto change = changeBetween (unfocused, focused, button->getLocalBounds(), onOutline, outside);
        EXPECT_GT (change.count, 2 * (button->getWidth() + button->getHeight()) - 40) << "no outline was drawn";
        EXPECT_EQ (outside, 0) << "pixels changed off the outline, within " << change.area.toString();
        EXPECT_EQ (change.towardsAccent, change.count) << "the outline is not drawn in the accent colour";
    }
}
