#pragma once

// Where an output named on the command line is really written, and whether
// it may be. A symbolic link is followed to its target, which is replaced as
// cp would replace it (a relative link is read from the link's own folder);
// a link to nothing or a loop of links is refused. Only a regular file, or
// nothing, may be at the end; a directory, a device or a named pipe there is
// refused, never replaced. A file the caller may not write is refused, even
// where its folder would let it be replaced.

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>

struct OutputDestination
{
    juce::String refusal; // empty when the output may be written
    std::string target;   // the path written: the destination, or where its links lead
    bool exists = false;  // whether a file is there to be replaced
    struct stat replaced {}; // that file's owner, group and mode, when it exists
};

OutputDestination examineDestination (const juce::File& destination);
