#pragma once

// An output file written beside its destination and moved into place only
// once it is complete: a render that fails, or stops half way (also when
// SIGINT, SIGTERM or SIGHUP ends the program; one it was started with
// ignored stays ignored), leaves what was at the
// destination as it was and no partial file behind. One at a time. Only a
// regular file, or nothing, may be at the destination; a directory, a
// device or a named pipe there is refused, never replaced.

#include <juce_core/juce_core.h>

#include <memory>

class ReplacementFile
{
public:
    explicit ReplacementFile (const juce::File& destination);
    ~ReplacementFile(); // removes the temporary file unless it was moved into place

    // An empty text when the destination may be replaced, else the reason.
    static juce::String refusalFor (const juce::File& destination);

    // A stream onto the temporary file, for a writer to own; null, with the
    // reason in `error`, when the file cannot be created.
    std::unique_ptr<juce::OutputStream> createStream (juce::String& error);

    // Makes sure everything written reached the file and renames it into
    // place. An empty text on success, else the reason.
    juce::String commit();

private:
    const juce::File destination;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> file;

    JUCE_DECLARE_NON_COPYABLE (ReplacementFile)
};
