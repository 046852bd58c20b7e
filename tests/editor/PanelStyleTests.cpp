// The panel font must resolve to a real installed face: JUCE on Linux matches
// family names exactly, and a name it cannot find falls back to the default
// sans, which also loses the bold face.

#include "PanelStyle.h"

#include <gtest/gtest.h>

namespace
{
    juce::String expectedFamily()
    {
        return juce::Font::findAllTypefaceNames().contains ("Arial") ? "Arial" : "Liberation Sans";
    }
}

TEST (PanelFont, ResolvesToAnInstalledFaceAtTheAskedHeight)
{
    for (const float height : { 34.0f, 14.0f, 13.0f, 12.0f, 11.0f, 10.0f })
    {
        for (const bool bold : { true, false })
        {
            SCOPED_TRACE (juce::String (height) + (bold ? " bold" : " plain"));
            const auto font = panelFont (height, bold);

            EXPECT_FLOAT_EQ (font.getHeight(), height);
            EXPECT_EQ (font.isBold(), bold);
            EXPECT_FALSE (font.isItalic());
            EXPECT_EQ (font.getTypefacePtr()->getName(), expectedFamily());
        }
    }
}

TEST (PanelFont, BoldIsDrawnWithTheBoldFace)
{
    // A bold request served by the regular face would set the same widths;
    // the bold face's lower-case letters are about a tenth wider.
    const juce::String text ("drag to turn, double-click to reset");
    const auto boldWidth = panelFont (12.0f, true).getStringWidthFloat (text);
    const auto plainWidth = panelFont (12.0f, false).getStringWidthFloat (text);

    EXPECT_GT (boldWidth, plainWidth * 1.05f);
}
