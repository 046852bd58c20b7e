#include "OutputDestination.h"

#include "SystemErrorText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::File& file) { return "\"" + file.getFullPathName() + "\""; }

juce::String linkText (const std::string& path)
{
    char text[PATH_MAX];
    const auto length = ::readlink (path.c_str(), text, sizeof (text));
    return length < 0 ? juce::String() : juce::String::fromUTF8 (text, (int) length);
}
} // namespace

OutputDestination examineDestination (const juce::File& destination)
{
    OutputDestination result;
    result.target = destination.getFullPathName().toStdString();

    struct stat status {};
    if (::lstat (result.target.c_str(), &status) != 0)
    {
        // Nothing there yet is the usual case; creating the file says what a
        // missing folder is. A name too long, or a folder that cannot be
        // searched, would fail only after the whole render.
        if (errno != ENOENT)
            result.refusal = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);
        return result;
    }

    if (S_ISLNK (status.st_mode))
    {
        char* resolved = ::realpath (result.target.c_str(), nullptr);
        if (resolved == nullptr)
        {
            const int error = errno;
            result.refusal = error == ENOENT ? quoted (destination) + " is a symbolic link to \"" + linkText (result.target)
                                                   + "\", which does not exist; it is left alone"
                                             : "cannot write " + quoted (destination) + ": " + systemErrorText (error);
            return result;
        }
        result.target = resolved;
        std::free (resolved);

        if (::stat (result.target.c_str(), &status) != 0)
        {
            result.refusal = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);
            return result;
        }
    }

    if (S_ISDIR (status.st_mode))
        result.refusal = quoted (destination) + " is a directory; give the output a file name";
    else if (! S_ISREG (status.st_mode))
        result.refusal = quoted (destination) + " is not a regular file (a device, a named pipe or a socket); it is left alone";
    // With the effective ids, as the open of cp would be: root may write anything.
    else if (::faccessat (AT_FDCWD, result.target.c_str(), W_OK, AT_EACCESS) != 0)
        result.refusal = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);

    result.exists = true;
    result.replaced = status;
    return result;
}
