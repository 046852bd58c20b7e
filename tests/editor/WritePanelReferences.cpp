// Writes the panel pictures that PanelPictureTests compares with, one PNG per
// view, into the given folder. Run it only on purpose, after the panel has
// been checked by other means (measured against its drawing rules):
//
//     build/tests/editor/panel_reference_writer tests/editor/reference

#include "PanelPicture.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& view : panelViews)
    {
        // Each view from a freshly opened editor, as the test renders it.
        auto processor = std::make_unique<TovekProcessor>();
        auto editor = std::make_unique<TovekEditor> (*processor);
        const auto file = folder.getChildFile (juce::String (view.name) + ".png");
        const bool written = writePng (renderPanel (*processor, *editor, view), file);
        editor.reset();
        processor.reset();
        if (! written)
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
