// Fuzz target: the standalone program's settings file, which it reads at
// every start. The input is the file, found where the program's settings
// options say (in the target's own folder); the program's start reads it and
// restores the saved state in it, and the message loop runs the reload that
// follows.

#include "FuzzSupport.h"
#include "StandaloneStartup.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tovek::fuzzing::startJuce();
    static const auto processor = tovek::fuzzing::createPreparedProcessor (44100.0, 512);

    const auto folder = tovek::fuzzing::workFolder().getChildFile ("settings");
    folder.createDirectory();
    folder.getChildFile ("Zarvo Tovek.settings").replaceWithData (data, size);

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Zarvo Tovek";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);

        tovek::fuzzing::restoreAsTheProgramStarts (properties, *processor);
    }
    tovek::fuzzing::dispatchPendingMessages();

    folder.deleteRecursively(); // with whatever the start moved aside
    return 0;
}
