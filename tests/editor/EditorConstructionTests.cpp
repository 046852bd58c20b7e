// The editor as built: its size and the order of its children. Each
// control's own properties, its binding to its parameter and its value texts
// are in ControlPropertiesTests.cpp.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    class EditorConstruction : public ::testing::Test, protected EditorFixture
    {
    };
}

TEST_F (EditorConstruction, HasTheFixedPanelSize)
{
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());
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
