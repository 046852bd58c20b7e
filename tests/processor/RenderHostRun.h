#pragma once

// Runs the offline host as a program, the way scripts use it: with any
// arguments (an empty one too), optionally in another working directory,
// and with a time bound, so that a render that hangs fails its test instead
// of stalling the suite. A crash counts as such, never as a status. SIGINT,
// SIGTERM and SIGHUP start at their default, as from a terminal, unless a
// test asks for one ignored, as nohup or a shell's background job starts it.

#include "ReadToEnd.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace tovek::testing
{

struct HostRun
{
    int exitCode = -1; // -1 when it did not exit by itself
    int signal = 0;    // the signal that ended it, if one did
    bool timedOut = false;
    bool interrupted = false; // whether the signal was sent while it still ran
    juce::String output; // the streams asked for: stdout and stderr together by default
};

struct HostRunOptions
{
    int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
    int timeoutMs = 60000;
    juce::File workingDirectory; // empty: the test's own
    int interruptAfterMs = 0;    // when above 0, sends interruptSignal once that long after the start
    int interruptSignal = SIGTERM;
    std::vector<int> ignoredSignals; // of SIGINT, SIGTERM and SIGHUP, those it starts with ignored
    juce::StringArray launcher;      // a program (found on the PATH) and its words, given the host's command line to run
};

inline HostRun runHost (const juce::StringArray& arguments, const HostRunOptions& options = {})
{
    std::vector<std::string> words;
    for (const auto& word : options.launcher)
        words.push_back (word.toStdString());
    words.push_back (TOVEK_RENDER_PATH);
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

    // An ignored disposition is kept across exec; the others are reset.
    const auto ignored = [&options] (int signal)
    { return std::find (options.ignoredSignals.begin(), options.ignoredSignals.end(), signal) != options.ignoredSignals.end(); };
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t toDefault;
    sigemptyset (&toDefault);
    std::vector<std::pair<int, struct sigaction>> before;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        if (! ignored (signal))
        {
            sigaddset (&toDefault, signal);
            continue;
        }
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction (signal, &ignore, &previous);
        before.emplace_back (signal, previous);
    }
    posix_spawnattr_setsigdefault (&attributes, &toDefault);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int spawned = options.launcher.isEmpty() ? posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ)
                                                   : posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    for (const auto& [signal, previous] : before)
        sigaction (signal, &previous, nullptr);
    posix_spawnattr_destroy (&attributes);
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
    for (;;)
    {
        const auto ended = waitpid (child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        if (options.interruptAfterMs > 0 && ! run.interrupted && juce::Time::getMillisecondCounter() > started + (juce::uint32) options.interruptAfterMs)
        {
            kill (child, options.interruptSignal);
            run.interrupted = true;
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
