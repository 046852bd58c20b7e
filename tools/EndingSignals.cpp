/*
 * Creates a file whose path is kept in a fixed buffer, and installs a handler that removes it when
 * an ending signal arrives. The handler unlinks the file, restores the default action and raises
 * the signal again, so the program still ends as that signal would end it. The ending signals are
 * blocked while the file is opened and the handlers are installed. forgetRemovalOnEndingSignal
 * clears the path and puts back the earlier actions, but only for the signals that were handled.
 */
#include "EndingSignals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace
{
// Only what is safe in a signal handler touches these there.
constexpr int endingSignals[] { SIGINT, SIGTERM, SIGHUP };
// An empty first byte means there is no file to remove.
char pendingPath[PATH_MAX] = {};
struct sigaction previousActions[std::size (endingSignals)];
bool handled[std::size (endingSignals)] = {};

extern "C" void removePendingAndEnd (int signal)
{
    if (pendingPath[0] != '\0')
        ::unlink (pendingPath);
    ::signal (signal, SIG_DFL);
    ::raise (signal);
}

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (const int signal : endingSignals)
        sigaddset (&set, signal);
    return set;
}

// A handler only where the signal is at its default, which would end the
// program: an ignored one is left ignored.
void handleEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    // All three signals are blocked while the handler runs, so a second ending signal cannot
    // interrupt the unlink.
    action.sa_mask = endingSignalSet();
    for (size_t i = 0; i < std::size (endingSignals); ++i)
    {
        struct sigaction current {};
        // This is true only where a handler replaced the default action, so the forget step
        // restores just those signals.
        handled[i] = ::sigaction (endingSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL
                  && ::sigaction (endingSignals[i], &action, &previousActions[i]) == 0;
    }
}
} // namespace

int createRemovedOnEndingSignal (const char* path, mode_t mode)
{
    const auto length = std::strlen (path);
    if (length >= sizeof (pendingPath))
    {
        errno = ENAMETOOLONG;
        return -1;
    }

    const auto set = endingSignalSet();
    sigset_t previousMask;
    ::pthread_sigmask (SIG_BLOCK, &set, &previousMask);

    const int descriptor = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // errno is saved here because the sigaction calls in handleEndingSignals may overwrite it.
    const int error = errno;
    if (descriptor >= 0)
    {
        std::memcpy (pendingPath, path, length + 1);
        handleEndingSignals();
    }

    ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return descriptor;
}

void forgetRemovalOnEndingSignal()
{
    if (pendingPath[0] == '\0')
        return;
    // The path is cleared before the old handlers come back, so a signal that lands in between
    // unlinks nothing.
    pendingPath[0] = '\0';
    for (size_t i = 0; i < std::size (endingSignals); ++i)
        if (std::exchange (handled[i], false))
            ::sigaction (endingSignals[i], &previousActions[i], nullptr);
}
