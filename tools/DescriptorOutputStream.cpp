#include "DescriptorOutputStream.h"

#include <cerrno>
#include <unistd.h>

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t bytes)
{
    // After one failure the file is incomplete: nothing more is written.
    if (firstError != 0)
        return false;

    const auto* from = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const auto written = ::pwrite (descriptor, from, bytes, (off_t) position);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            firstError = written < 0 ? errno : ENOSPC; // a write of nothing: no room for it
            return false;
        }
        from += written;
        bytes -= (size_t) written;
        position += written;
    }
    return true;
}
