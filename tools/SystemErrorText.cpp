/*
 * Turns an errno value into the host's wording: systemErrorText maps five common reasons to its
 * own phrases and lowers the first letter of any other. reasonUnreadable opens a file for reading
 * and returns such a phrase only for permission or link-loop failures.
 */
#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

juce::String systemErrorText (int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM: return "permission denied";
        case ELOOP: return "too many levels of symbolic links";
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "the disk quota is used up";
        case EROFS: return "the file system is read-only";
        default: break;
    }

    const auto text = juce::String (std::strerror (error));
    // "No such file or directory" becomes "no such file or directory".
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

juce::String reasonUnreadable (const juce::File& file)
{
    // Without waiting: a named pipe opened for reading would wait for a writer.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::close (descriptor);
        return {};
    }

    const int error = errno;
    // Other failures, such as a missing file, give an empty text so that the reader reports its
    // own reason.
    return error == EACCES || error == EPERM || error == ELOOP ? systemErrorText (error) : juce::String();
}
