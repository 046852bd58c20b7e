// The editor as built: its size, where every control sits, the order of its
// children, each control's binding to its parameter and the knobs' value texts.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    class EditorConstruction : public ::testing::Test, protected EditorFixture
    {
    protected:
        juce::RangedAudioParameter& parameter (const char* id)
        {
            auto* p = processor->parameters.getParameter (id);
            jassert (p != nullptr);
            return *p;
        }

        void setParameterValue (const char* id, float value)
        {
            auto& p = parameter (id);
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }

        float parameterValue (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }
    };

    const char* const knobIds[] = { "ch1Volume", "ch1Bass", "ch1Treble", "ch2Volume", "ch2Bass", "ch2Treble",
                                    "tremSpeed", "tremIntensity", "tunerVolume", "tunerFrequency", "outputTrim" };
}

TEST_F (EditorConstruction, HasTheFixedPanelSize)
{
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorConstruction, EveryChildHasItsPlaceOnThePanel)
{
    auto& knobs = access.knobs();
    auto& captions = access.knobLabels();
    auto& switches = access.switches();
    auto& jacks = access.jackSelectors();

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout {
        { &knobs[0], { 80, 153, 122, 139 } },   { &captions[0], { 74, 296, 134, 22 } },
        { &knobs[1], { 226, 153, 122, 139 } },  { &captions[1], { 220, 296, 134, 22 } },
        { &knobs[2], { 372, 153, 122, 139 } },  { &captions[2], { 366, 296, 134, 22 } },
        { &knobs[3], { 602, 153, 122, 139 } },  { &captions[3], { 596, 296, 134, 22 } },
        { &knobs[4], { 748, 153, 122, 139 } },  { &captions[4], { 742, 296, 134, 22 } },
        { &knobs[5], { 894, 153, 122, 139 } },  { &captions[5], { 888, 296, 134, 22 } },
        { &jacks[0], { 437, 111, 81, 27 } },
        { &jacks[1], { 959, 111, 81, 27 } },
        { &switches[0], { 52, 399, 160, 40 } },
        { &switches[1], { 52, 466, 160, 40 } },
        { &knobs[6], { 257, 393, 120, 138 } },  { &captions[6], { 251, 530, 132, 22 } },
        { &knobs[7], { 390, 393, 120, 138 } },  { &captions[7], { 384, 530, 132, 22 } },
        { &knobs[8], { 570, 393, 120, 138 } },  { &captions[8], { 564, 530, 132, 22 } },
        { &knobs[9], { 715, 393, 120, 138 } },  { &captions[9], { 709, 530, 132, 22 } },
        { &switches[2], { 731, 341, 133, 29 } },
        { &knobs[10], { 913, 393, 120, 138 } }, { &captions[10], { 901, 530, 144, 22 } },
        { &switches[3], { 53, 605, 138, 35 } },
        { &access.impulseNameLabel(), { 205, 613, 578, 26 } },
        { &access.loadImpulseButton(), { 804, 608, 123, 31 } },
        { &access.defaultImpulseButton(), { 939, 608, 105, 31 } },
    };

    for (const auto& [child, bounds] : layout)
    {
        SCOPED_TRACE (child->getName() + " " + child->getTitle());
        EXPECT_EQ (child->getBounds(), bounds);
        EXPECT_TRUE (child->isVisible());
    }
}

TEST_F (EditorConstruction, ChildrenComeInTheirOrderUnderTheHiddenTooltipWindow)
{
    std::vector<juce::Component*> expected;
    for (size_t i = 0; i < 11; ++i)
    {
        expected.push_back (&access.knobs()[i]);
        expected.push_back (&access.knobLabels()[i]);
    }
    for (auto& s : access.switches())
        expected.push_back (&s);
    for (auto& j : access.jackSelectors())
        expected.push_back (&j);
    expected.push_back (&access.loadImpulseButton());
    expected.push_back (&access.defaultImpulseButton());
    expected.push_back (&access.impulseNameLabel());
    // Though made first, the tooltip window stays always on top, so the
    // framework keeps it above every control added after it.
    expected.push_back (&access.tooltipWindow());

    const auto& children = editor->getChildren();
    EXPECT_EQ (std::vector<juce::Component*> (children.begin(), children.end()), expected);
    EXPECT_FALSE (access.tooltipWindow().isVisible());
    EXPECT_TRUE (access.tooltipWindow().isAlwaysOnTop());
}

TEST_F (EditorConstruction, ControlsShowTheirNamesCaptionsAndTexts)
{
    const char* const names[] = { "Channel 1 volume", "Channel 1 bass", "Channel 1 treble",
                                  "Channel 2 volume", "Channel 2 bass", "Channel 2 treble",
                                  "Tremolo speed", "Tremolo intensity", "Tuner volume", "Tuner frequency",
                                  "Output trim, not on the schematic" };
    const char* const captions[] = { "VOLUME", "BASS", "TREBLE", "VOLUME", "BASS", "TREBLE",
                                     "SPEED", "INTENSITY", "VOLUME", "FREQUENCY", "OUTPUT TRIM" };

    for (size_t i = 0; i < 11; ++i)
    {
        auto& knob = access.knobs()[i];
        EXPECT_EQ (knob.getName(), names[i]);
        EXPECT_EQ (knob.getTitle(), names[i]);
        EXPECT_EQ (knob.getTooltip(), juce::String (names[i]) + ". Drag to turn; double-click to reset. Shift-drag for fine adjustment.");
        EXPECT_EQ (access.knobLabels()[i].getText(), captions[i]);
        // A caption that took clicks would steal them from the knob it touches.
        bool takesClicks = true, childrenTakeClicks = true;
        access.knobLabels()[i].getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
        EXPECT_FALSE (takesClicks);
        EXPECT_FALSE (childrenTakeClicks);
    }

    const char* const switchTexts[] = { "Brilliance", "Standby", "Tuner on", "Cabinet" };
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ (access.switches()[k].getButtonText(), switchTexts[k]);

    for (size_t k = 0; k < 2; ++k)
    {
        auto& jack = access.jackSelectors()[k];
        EXPECT_EQ (jack.getName(), "Channel " + juce::String ((int) k + 1) + " input jack");
        ASSERT_EQ (jack.getNumItems(), 3);
        for (int item = 0; item < 3; ++item)
        {
            EXPECT_EQ (jack.getItemId (item), item + 1);
            EXPECT_EQ (jack.getItemText (item), juce::String (item + 1));
        }
    }

    EXPECT_EQ (access.loadImpulseButton().getButtonText(), "LOAD IR...");
    EXPECT_EQ (access.defaultImpulseButton().getButtonText(), "DEFAULT");
    EXPECT_EQ (access.impulseNameLabel().getText(), builtInCabinetName);
}

TEST_F (EditorConstruction, EachKnobFollowsItsParameterAndMovesIt)
{
    for (size_t i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (knobIds[i]);
        auto& knob = access.knobs()[i];
        auto& p = parameter (knobIds[i]);

        p.setValueNotifyingHost (0.25f);
        EXPECT_NEAR (knob.getValue(), p.convertFrom0to1 (0.25f), 1e-6);

        knob.setValue (p.convertFrom0to1 (0.8f), juce::sendNotificationSync);
        EXPECT_NEAR (p.getValue(), 0.8f, 1e-6);
    }
}

TEST_F (EditorConstruction, EachSwitchFollowsItsParameterAndAClickTogglesIt)
{
    const char* const ids[] = { "brilliance", "standby", "tunerOn", "cabinet" };

    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (ids[k]);
        auto& button = access.switches()[k];

        setParameterValue (ids[k], 1.0f);
        EXPECT_TRUE (button.getToggleState());
        setParameterValue (ids[k], 0.0f);
        EXPECT_FALSE (button.getToggleState());

        clickAndWait (button);
        EXPECT_EQ (parameterValue (ids[k]), 1.0f);
        clickAndWait (button);
        EXPECT_EQ (parameterValue (ids[k]), 0.0f);
    }
}

TEST_F (EditorConstruction, EachJackSelectorFollowsItsParameterAndSetsIt)
{
    const char* const ids[] = { "jack1", "jack2" };

    for (size_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE (ids[k]);
        auto& selector = access.jackSelectors()[k];
        EXPECT_EQ (selector.getSelectedId(), 1);

        setParameterValue (ids[k], 2.0f);
        EXPECT_EQ (selector.getSelectedId(), 3);

        selector.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (ids[k]), 1.0f);
    }
}

// What the value box shows for a value, and what typing into it sets.
TEST_F (EditorConstruction, ValueBoxesShowAndReadThePanelsTexts)
{
    constexpr size_t volume = 0, trim = 10;

    struct Shown { size_t knob; double value; const char* text; };
    for (const auto& c : { Shown { volume, 0.5, "5.0" }, Shown { volume, 0.0, "0.0" }, Shown { volume, 1.0, "10.0" },
                           Shown { volume, 0.37, "3.7" }, Shown { trim, 0.0, "0.0 dB" }, Shown { trim, -24.0, "-24.0 dB" },
                           Shown { trim, 12.0, "12.0 dB" } })
    {
        SCOPED_TRACE (c.text);
        auto& knob = access.knobs()[c.knob];
        // Away first, so the box must change to show the value.
        setParameterValue (knobIds[c.knob], c.knob == trim ? 5.0f : 0.9f);
        setParameterValue (knobIds[c.knob], (float) c.value);
        EXPECT_EQ (valueBoxOf (knob).getText(), c.text);
    }

    struct Typed { size_t knob; const char* text; float value; };
    for (const auto& c : { Typed { volume, "7.5", 0.75f }, Typed { volume, "12", 1.0f }, Typed { volume, "-3", 0.0f },
                           Typed { volume, "abc", 0.0f }, Typed { trim, "20", 12.0f }, Typed { trim, "-40", -24.0f },
                           Typed { trim, "3 dB", 3.0f } })
    {
        SCOPED_TRACE (c.text);
        setParameterValue (knobIds[c.knob], c.knob == trim ? 5.0f : 0.5f);
        valueBoxOf (access.knobs()[c.knob]).setText (c.text, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (knobIds[c.knob]), c.value, 1e-6);
    }
}

TEST_F (EditorConstruction, EveryZeroToOneKnobAndTheTrimUseThePanelsTexts)
{
    for (size_t i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (knobIds[i]);
        auto& knob = access.knobs()[i];
        if (i == 10)
        {
            EXPECT_EQ (knob.getTextFromValue (-6.5), "-6.5 dB");
            EXPECT_DOUBLE_EQ (knob.getValueFromText ("-6.5"), -6.5);
        }
        else
        {
            EXPECT_EQ (knob.getTextFromValue (0.25), "2.5");
            EXPECT_DOUBLE_EQ (knob.getValueFromText ("2.5"), 0.25);
        }
    }
}
