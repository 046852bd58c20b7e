// The drawn panel, rendered as the host would show it and checked at chosen
// pixels against the palette. The rendering is kept as panel.png in the test
// build folder for a look.

#include "EditorTestSupport.h"
#include "PanelStyle.h"

#include <gtest/gtest.h>

namespace
{
    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
        const int worst = juce::jmax (off (actual.getRed(), expected.getRed()), off (actual.getGreen(), expected.getGreen()),
                                      off (actual.getBlue(), expected.getBlue()), off (actual.getAlpha(), expected.getAlpha()));
        if (worst <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "0x" << actual.toDisplayString (true) << " is not within "
                                             << tolerance << " of 0x" << expected.toDisplayString (true);
    }

    juce::Colour mix (juce::Colour from, juce::Colour to, float proportion)
    {
        return from.interpolatedWith (to, proportion);
    }

    // The panel face at a pixel row: paper at y 16 to cream at y 684.
    juce::Colour panelFaceAt (int row)
    {
        return mix (PanelColours::paper, PanelColours::cream, ((float) row + 0.5f - 16.0f) / 668.0f);
    }

    class PanelDrawing : public ::testing::Test, protected EditorFixture
    {
    protected:
        juce::Image render() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

        juce::Colour at (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }

        // Where a knob's body is centred, in editor pixels.
        juce::Point<int> knobCentre (juce::Slider& knob)
        {
            auto& style = dynamic_cast<juce::Slider::LookAndFeelMethods&> (knob.getLookAndFeel());
            const auto area = style.getSliderLayout (knob).sliderBounds;
            return knob.getPosition() + area.getCentre();
        }
    };
}

TEST_F (PanelDrawing, RendersThePaletteWhereThePanelPutsIt)
{
    const auto image = render();
    ASSERT_EQ (image.getWidth(), 1100);
    ASSERT_EQ (image.getHeight(), 700);
    ASSERT_TRUE (image.getPixelAt (0, 0).isOpaque());

    const auto file = juce::File (TOVEK_TEST_ARTIFACT_DIR).getChildFile ("panel.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const juce::Colour surround (0xff242621);
    EXPECT_TRUE (colourNear (at (image, { 5, 5 }), surround, 0));
    EXPECT_TRUE (colourNear (at (image, { 550, 695 }), surround, 0)); // below the panel's shadow

    // The face runs from paper at its top to cream at its bottom. Probes this
    // coarse cannot place the gradient's end points to the pixel; the panel
    // pictures (PanelPictureTests) do.
    EXPECT_TRUE (colourNear (at (image, { 300, 17 }), PanelColours::paper, 1));
    EXPECT_TRUE (colourNear (at (image, { 300, 350 }), panelFaceAt (350), 2));
    EXPECT_TRUE (colourNear (at (image, { 300, 682 }), PanelColours::cream, 1));

    EXPECT_TRUE (colourNear (at (image, { 16, 350 }), PanelColours::line, 2));
    EXPECT_TRUE (colourNear (at (image, { 550, 16 }), PanelColours::line, 2));

    // Screw heads: line darkened by 0.28.
    for (const auto& corner : { juce::Point<int> { 26, 26 }, { 1070, 26 }, { 26, 670 }, { 1070, 670 } })
        EXPECT_TRUE (colourNear (at (image, corner), juce::Colour (0xff9d9584), 2)) << corner.toString();

    // Title ink: the strokes of the bold title are solid ink.
    int inkPixels = 0;
    for (int y = 33; y < 76; ++y)
        for (int x = 40; x < 480; ++x)
            inkPixels += colourNear (image.getPixelAt (x, y), PanelColours::ink, 2) ? 1 : 0;
    EXPECT_GT (inkPixels, 1000);

    // The title rule and the channel divider.
    EXPECT_TRUE (colourNear (at (image, { 300, 91 }), PanelColours::ink, 0));
    EXPECT_TRUE (colourNear (at (image, { 550, 200 }), PanelColours::line, 0));

    // The cabinet strip: line at alpha 0x8c over the face.
    EXPECT_TRUE (colourNear (at (image, { 795, 600 }), mix (panelFaceAt (600), PanelColours::line, 140.0f / 255.0f), 2));

    // A knob's body, halfway down its gradient.
    EXPECT_TRUE (colourNear (at (image, knobCentre (access.knobs()[0])),
                             mix (juce::Colour (0xff474640), juce::Colour (0xff151513), 0.5f), 3));
}

TEST_F (PanelDrawing, ASwitchLightsItsLampWhenOn)
{
    auto& brilliance = access.switches()[0];
    const auto lamp = brilliance.getPosition() + juce::Point<int> (15, 20);
    const auto face = brilliance.getPosition() + juce::Point<int> (140, 5);

    auto image = render();
    EXPECT_TRUE (colourNear (at (image, lamp), juce::Colour (0xffb3aa96), 1));
    EXPECT_TRUE (colourNear (at (image, face), PanelColours::paper, 0));

    auto* parameter = processor->parameters.getParameter ("brilliance");
    parameter->setValueNotifyingHost (1.0f);

    image = render();
    EXPECT_TRUE (colourNear (at (image, lamp), juce::Colour (0xffd6ad66), 1));
    EXPECT_TRUE (colourNear (at (image, face), PanelColours::ink, 0));
}

TEST_F (PanelDrawing, APressedTextButtonShowsALineColouredFace)
{
    auto& load = access.loadImpulseButton();
    const auto face = load.getPosition() + juce::Point<int> (8, 5);

    EXPECT_TRUE (colourNear (at (render(), face), PanelColours::paper, 0));

    load.setState (juce::Button::buttonDown);
    EXPECT_TRUE (colourNear (at (render(), face), PanelColours::line, 0));
    load.setState (juce::Button::buttonNormal);
}
