#pragma once

// An output file written beside its destination and moved into place only
// once it is complete: a render that fails, or stops half way (also when
// SIGINT, SIGTERM or SIGHUP ends the program), leaves what was at the
// destination as it was and no partial file behind. One at a time. What may
// be replaced is OutputDestination's to say; a symbolic link's target is
// replaced, the link kept. The new file keeps the replaced one's permission
// bits, and its owner and group where the process may set them. A file with
// more than one name (a hard link) is replaced by a new file under this
// name; its other names keep what it held.

#include "DescriptorOutputStream.h"
#include "OutputDestination.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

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

    // Why a write to the stream failed: "writing ... failed", with the
    // system's reason when it gave one (a full disk).
    juce::String writingFailure() const;

    // Makes sure everything written reached the file and renames it into
    // place. An empty text on success, else the reason.
    juce::String commit();

private:
    void removeTemporary();

    const juce::File destination;
    std::string target;    // where the output goes: the destination or its link's target
    std::string temporary; // empty until created
    int descriptor = -1;
    std::unique_ptr<DescriptorOutputStream> file;

    JUCE_DECLARE_NON_COPYABLE (ReplacementFile)
};
