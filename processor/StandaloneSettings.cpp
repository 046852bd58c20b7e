#include "StandaloneSettings.h"

#include "XmlBounds.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace tovek
{

bool settingsFileBytesAreWithinBounds (const void* bytes, size_t size)
{
    // JUCE steps over a UTF-8 byte order mark at the start of a file.
    const auto* text = static_cast<const char*> (bytes);
    if (text != nullptr && size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }

    return isWithinXmlBounds (text, size, settingsFileBounds, true);
}

juce::PropertiesFile* userSettingsWithinBounds (juce::ApplicationProperties& properties)
{
    const auto file = properties.getStorageParameters().getDefaultFile();

    // A missing file is a first start: JUCE starts without settings and
    // writes the file when the program quits.
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return errno == ENOENT ? properties.getUserSettings() : nullptr;

    // A named pipe or a device could keep the program waiting at start, and
    // a folder is no settings file; neither is read nor moved.
    if (! S_ISREG (status.st_mode))
        return nullptr;

    juce::MemoryBlock bytes;
    if ((juce::uint64) status.st_size <= settingsFileBounds.maxBytes && ! file.loadFileAsData (bytes))
        return nullptr;

    if (settingsFileBytesAreWithinBounds (bytes.getData(), bytes.getSize()))
        return properties.getUserSettings();

    // JUCE reads the file as it creates the settings, and no setting keeps it
    // from doing so; moved aside first, the file is kept as it was, and the
    // program starts without settings and saves them on quitting, as it does
    // over a file JUCE cannot read.
    auto aside = file.getSiblingFile (file.getFileName() + ".unread");
    if (aside.exists())
        aside = aside.getNonexistentSibling (false);

    return file.moveFileTo (aside) ? properties.getUserSettings() : nullptr;
}

bool decodeSavedState (const juce::String& encoded, juce::MemoryBlock& block)
{
    const auto dot = encoded.indexOfChar ('.');
    const auto declaredSize = dot > 0 ? encoded.substring (0, dot).getIntValue() : 0;
    const auto encodedCharacters = (juce::int64) encoded.length() - dot - 1;

    return declaredSize > 0 && (juce::int64) declaredSize <= encodedCharacters * 6 / 8 + 1
        && block.fromBase64Encoding (encoded) && block.getSize() > 0;
}

} // namespace tovek
