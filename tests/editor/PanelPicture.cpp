/*
 * Renders the editor at a chosen size into an image and compares that image with a reference
 * picture pixel by pixel. The comparison allows slack only where the reference itself has an edge,
 * and it returns a difference image for inspection. renderPanel can first call putInUse, which
 * sets parameters and button states on the processor and editor it is given; those changes persist
 * after the call. pixelsOf and channelDistance feed comparePictures. writePng and readPng move
 * pictures to and from disk.
 */
#include "PanelPicture.h"

#include <cstdlib>
#include <vector>

namespace
{
    // Takes the value in the parameter's own range and converts it to 0..1, because
    // setValueNotifyingHost expects a normalised value; -24 for outputTrim would otherwise be out
    // of range.
    void setParameter (TovekProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void putInUse (TovekProcessor& processor, TovekEditor& editor)
    {
        setParameter (processor, "ch1Bass", 0.0f);
        setParameter (processor, "ch1Treble", 1.0f);
        setParameter (processor, "ch2Volume", 0.37f);
        setParameter (processor, "tremIntensity", 0.8f);
        setParameter (processor, "outputTrim", -24.0f);
        setParameter (processor, "brilliance", 1.0f);
        setParameter (processor, "jack2", 2.0f);

        // Button states set here are visual states only; they stay on the editor's buttons after
        // this returns.
        TovekEditorTestAccess access (editor);
        access.switches()[0].setState (juce::Button::buttonDown); // on
        access.switches()[1].setState (juce::Button::buttonDown); // off
        access.switches()[2].setState (juce::Button::buttonOver);
        access.loadImpulseButton().setState (juce::Button::buttonOver);
        access.defaultImpulseButton().setState (juce::Button::buttonDown);
    }
}

juce::Image renderPanel (TovekProcessor& processor, TovekEditor& editor, const PanelView& view)
{
    if (view.inUse)
        putInUse (processor, editor);

    // The editor's bounds are saved and restored, so that rendering at the view's size leaves the
    // editor as it was for later pictures or tests.
    const auto fixedSize = editor.getBounds();
    editor.setSize (view.width, view.height);
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    editor.setBounds (fixedSize);
    return image;
}

namespace
{
    std::vector<juce::uint32> pixelsOf (const juce::Image& image)
    {
        // Copies the pixels row by row as ARGB words into a flat vector, indexed y * width + x.
        std::vector<juce::uint32> pixels ((size_t) (image.getWidth() * image.getHeight()));
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                pixels[(size_t) (y * image.getWidth() + x)] = data.getPixelColour (x, y).getARGB();
        return pixels;
    }

    int channelDistance (juce::uint32 a, juce::uint32 b)
    {
        // Returns the largest difference over the four 8-bit channels, alpha included; 0 means
        // identical.
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = juce::jmax (worst, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));
        return worst;
    }
}

PictureComparison comparePictures (const juce::Image& actual, const juce::Image& reference)
{
    PictureComparison result;
    result.sameSize = actual.getBounds() == reference.getBounds();
    if (! result.sameSize)
        return result;

    const int w = reference.getWidth();
    const int h = reference.getHeight();
    const auto a = pixelsOf (actual);
    const auto r = pixelsOf (reference);
    const auto at = [w] (int x, int y) { return (size_t) (y * w + x); };

    result.difference = juce::Image (juce::Image::RGB, w, h, false);
    juce::Image::BitmapData out (result.difference, juce::Image::BitmapData::writeOnly);

    // Starts the bounding box inverted, so the first differing pixel sets all four sides.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto expected = r[at (x, y)];
            // A pixel counts as on an edge when any reference neighbour in its 3x3 block (clipped
            // at the borders) differs from it by more than edgeContrast. Only such pixels get
            // edgeTolerance; elsewhere the match must be exact.
            bool onEdge = false;
            for (int ny = juce::jmax (0, y - 1); ny <= juce::jmin (h - 1, y + 1) && ! onEdge; ++ny)
                for (int nx = juce::jmax (0, x - 1); nx <= juce::jmin (w - 1, x + 1) && ! onEdge; ++nx)
                    onEdge = channelDistance (r[at (nx, ny)], expected) > PictureComparison::edgeContrast;

            const int allowed = onEdge ? PictureComparison::edgeTolerance : 0;
            const bool differs = channelDistance (a[at (x, y)], expected) > allowed;
            if (differs)
            {
                ++result.differingPixels;
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }
            // Pixels that match are shown as the reference darkened, so the red of differing
            // pixels stands out in the difference image.
            const auto dimmed = juce::Colour (expected).withMultipliedBrightness (0.35f);
            out.setPixelColour (x, y, differs ? juce::Colour (0xffff2020) : dimmed);
        }
    }
    // differingArea is set only when something differs; otherwise it keeps its default.
    if (result.differingPixels > 0)
        result.differingArea = { left, top, right - left + 1, bottom - top + 1 };
    return result;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because FileOutputStream writes at the end of an existing file
    // instead of replacing it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    // Returns an invalid image when the file cannot be opened, and whatever decodeImage gives for
    // unreadable data.
    return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
}
