#pragma once

// Everything written to a pipe until its last writer closes it, as the tests
// that run programs collect what a child prints; a read that a signal
// interrupts is taken up again.

#include <cerrno>
#include <string>
#include <unistd.h>

namespace tovek::testing
{

inline std::string readToEnd (int descriptor)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read (descriptor, buffer, sizeof (buffer))) != 0;)
    {
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append (buffer, (size_t) got);
    }
    return text;
}

} // namespace tovek::testing
