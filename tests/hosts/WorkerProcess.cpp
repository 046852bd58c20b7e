/*
 * Runs the current executable again with extra arguments as a child process, collecting its
 * standard output and how it ended. `run` builds the argument list, spawns the child with its
 * output sent into a pipe, reads that pipe to its end, then waits for the child. Finally it splits
 * the text into lines; `howItEnded` names the signal or exit code it recorded.
 */
#include "WorkerProcess.h"

#include "ReadToEnd.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace workerProcess
{
    std::string Outcome::howItEnded() const
    {
        if (signal != 0)
            return "signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";
        return "exit code " + std::to_string (exitCode);
    }

    Outcome run (const std::vector<std::string>& arguments)
    {
        Outcome outcome;
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

        std::vector<std::string> words { executable };
        words.insert (words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        // posix_spawn needs a null-terminated argv; the pointers stay valid only while `words` is
        // left unchanged.
        argv.push_back (nullptr);

        int pipeEnds[2];
        // On failure the outcome keeps exit code -1, signal 0 and no lines.
        if (pipe (pipeEnds) != 0)
            return outcome;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);

        pid_t child = 0;
        const int spawned = posix_spawn (&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        // The parent closes its write end first, or the read below would never reach end of file.
        close (pipeEnds[1]);

        // Reading before waitpid keeps a child that writes more than the pipe holds from blocking
        // for ever.
        const std::string text = tovek::testing::readToEnd (pipeEnds[0]);
        close (pipeEnds[0]);

        if (spawned != 0)
            return outcome;

        int status = 0;
        // Retries when a signal interrupts the wait.
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
            ;

        if (WIFSIGNALED (status))
            outcome.signal = WTERMSIG (status);
        else if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);

        // A final newline adds no empty line: "a\nb\n" gives "a" and "b".
        for (size_t start = 0; start < text.size();)
        {
            const auto end = text.find ('\n', start);
            outcome.lines.push_back (text.substr (start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return outcome;
    }
}
