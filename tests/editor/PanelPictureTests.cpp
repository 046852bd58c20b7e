// The whole panel as a picture: the rendered editor against the reference
// PNGs in tests/editor/reference, pixel by pixel. Flat areas and gradients
// must match exactly and anti-aliased edges within a few levels, so a moved
// text, a changed colour, font, tick or rule, or a gradient that ends
// elsewhere all show. A failure reports how many pixels differ and where, and
// leaves the rendering and a difference image (differing pixels in red) in
// the test build folder.
//
// The references are today's rendering, measured against the panel's drawing
// rules point by point. Remake them only on purpose, with
//
//     build/tests/editor/panel_reference_writer tests/editor/reference

#include "EditorTestSupport.h"
#include "PanelPicture.h"

#include <gtest/gtest.h>

namespace
{
    class PanelPicture : public ::testing::TestWithParam<PanelView>, protected EditorFixture
    {
    };
}

TEST_P (PanelPicture, MatchesItsReference)
{
    const auto& view = GetParam();
    const auto reference = readPng (juce::File (TOVEK_PANEL_REFERENCE_DIR).getChildFile (juce::String (view.name) + ".png"));
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << view.name << ".png in " << TOVEK_PANEL_REFERENCE_DIR;

    const auto rendered = renderPanel (*processor, *editor, view);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));

    const auto artifacts = juce::File (TOVEK_TEST_ARTIFACT_DIR);
    const auto renderedFile = artifacts.getChildFile (juce::String (view.name) + "-rendered.png");
    const auto differenceFile = artifacts.getChildFile (juce::String (view.name) + "-difference.png");
    ASSERT_TRUE (writePng (rendered, renderedFile));

    const auto comparison = comparePictures (rendered, reference);
    ASSERT_TRUE (comparison.sameSize) << "rendered " << rendered.getWidth() << " x " << rendered.getHeight()
                                      << ", reference " << reference.getWidth() << " x " << reference.getHeight();
    differenceFile.deleteFile();
    if (comparison.differingPixels > 0)
    {
        ASSERT_TRUE (writePng (comparison.difference, differenceFile));
    }

    const auto area = comparison.differingArea;
    EXPECT_EQ (comparison.differingPixels, 0)
        << "pixels differ within (x " << area.getX() << ", y " << area.getY() << ", " << area.getWidth() << " x "
        << area.getHeight() << "); see " << differenceFile.getFullPathName();
}

void PrintTo (const PanelView& view, std::ostream* out)
{
    *out << view.name;
}

namespace
{
    std::string viewName (const ::testing::TestParamInfo<PanelView>& view)
    {
        return juce::String (view.param.name).replaceCharacter ('-', '_').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P (Views, PanelPicture, ::testing::ValuesIn (panelViews), viewName);
