#pragma once

// Runs the offline host as a program, the way scripts use it: with any
// arguments (an empty one too), optionally in another working directory,
// and with a time bound, so that a render that hangs fails its test instead
// of stalling the suite. A crash counts as such, never as a status.

#include "ReadToEnd.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tovek::testing
{

struct HostRun
{
    int exitCode = -1; // -1 when it did not exit by itself
    int signal = 0;    // the signal that ended it, if one did
    bool timedOut = false;
    juce::String output; // the streams asked for: stdout and stderr together by default
};

struct HostRunOptions
{
    int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
    int timeoutMs = 60000;
    juce::File workingDirectory; // empty: the test's own
    int interruptAfterMs = 0;    // when above 0, sends interruptSignal once that long after the start
    int interruptSignal = SIGTERM;
};

inline HostRun runHost (const juce::StringArray& arguments, const HostRunOptions& options = {})
{
    std::vector<std::string> words { TOVEK_RENDER_PATH };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    HostRun run;
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (const auto& [stream, wanted] : { std::pair { STDOUT_FILENO, (options.streams & juce::ChildProcess::wantStdOut) != 0 },
                                         std::pair { STDERR_FILENO, (options.streams & juce::ChildProcess::wantStdErr) != 0 } })
    {
        if (wanted)
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], stream);
        else
            posix_spawn_file_actions_addopen (&actions, stream, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);
    if (options.workingDirectory != juce::File())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.getFullPathName().toRawUTF8());

    pid_t child = 0;
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return run;
    }

    // The host prints a few lines at most, far less than a pipe holds, so it
    // never waits for this side to read while it runs.
    int status = 0;
    const auto started = juce::Time::getMillisecondCounter();
    const auto deadline = started + (juce::uint32) options.timeoutMs;
    bool interrupted = false;
    for (;;)
    {
        const auto ended = waitpid (child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        if (options.interruptAfterMs > 0 && ! interrupted && juce::Time::getMillisecondCounter() > started + (juce::uint32) options.interruptAfterMs)
        {
            kill (child, options.interruptSignal);
            interrupted = true;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            run.timedOut = true;
            kill (child, SIGKILL);
            while (waitpid (child, &status, 0) < 0 && errno == EINTR)
                ;
            break;
        }
        juce::Thread::sleep (10);
    }

    const std::string text = tovek::testing::readToEnd (pipeEnds[0]);
    close (pipeEnds[0]);

    run.output = juce::String::fromUTF8 (text.data(), (int) text.size());
    if (WIFEXITED (status) && ! run.timedOut)
        run.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        run.signal = WTERMSIG (status);
    return run;
}

inline HostRun runHost (const juce::StringArray& arguments, int streams)
{
    HostRunOptions options;
    options.streams = streams;
    return runHost (arguments, options);
}

} // namespace tovek::testing
