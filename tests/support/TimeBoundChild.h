#pragma once

// Runs a piece of a test in a child process, with a bound on its time, for
// work that may hang: a hang then fails the test instead of stalling the
// suite, and the child that hangs is killed.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <csignal>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovek::testing
{

// What the work returned, or nothing if the child did not finish within the
// bound or did not end normally.
inline std::optional<std::string> runInChildWithin (std::chrono::milliseconds bound, const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe (channel) != 0)
        return std::nullopt;

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (channel[0]);
        ::close (channel[1]);
        return std::nullopt;
    }

    if (child == 0)
    {
        ::close (channel[0]);
        const auto answer = work();
        for (size_t written = 0; written < answer.size();)
        {
            const auto n = ::write (channel[1], answer.data() + written, answer.size() - written);
            if (n <= 0)
                ::_exit (2);
            written += (size_t) n;
        }
        ::_exit (0); // nothing of the parent's is torn down twice
    }

    ::close (channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string answer;
    bool ended = false;

    while (! ended)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;

        pollfd waiting { channel[0], POLLIN, 0 };
        if (::poll (&waiting, 1, (int) left) <= 0)
            continue;

        char bytes[256];
        const auto n = ::read (channel[0], bytes, sizeof (bytes));
        if (n > 0)
            answer.append (bytes, (size_t) n);
        else
            ended = true;
    }

    ::close (channel[0]);

    if (! ended)
        ::kill (child, SIGKILL);

    int status = 0;
    ::waitpid (child, &status, 0);

    if (! ended || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;

    return answer;
}

} // namespace tovek::testing
