// Fuzz target: the standalone program's settings file, which it reads at
// every start. The input is the file, opened with JUCE's PropertiesFile and
// the options the program uses; the saved state in it is restored as the
// program restores it, and the message loop runs the reload that follows.

#include "FuzzSupport.h"
#include "StandaloneStateRestore.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tovek::fuzzing::startJuce();

    static const auto processor = tovek::fuzzing::createPreparedProcessor (44100.0, 512);

    const auto file = tovek::fuzzing::workFolder().getChildFile ("Zarvo Tovek.settings");
    file.replaceWithData (data, size);

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Zarvo Tovek";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        juce::PropertiesFile settings (file, options);

        tovek::fuzzing::restoreStandaloneState (settings, *processor);
    }
    tovek::fuzzing::dispatchPendingMessages();

    file.deleteFile();
    return 0;
}
