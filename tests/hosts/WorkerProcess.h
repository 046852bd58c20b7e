#pragma once

#include <string>
#include <vector>

// Runs this test program again as a child process, so that whatever the
// child does to itself (a crash inside the hosted plug-in, say) is observed
// and named by the parent instead of ending it.
namespace workerProcess
{
    struct Outcome
    {
        std::vector<std::string> lines; // everything the child wrote to its standard output
        int exitCode = -1;              // when it exited; -1 when a signal ended it
        int signal = 0;                 // the signal that ended it, or 0

        bool endedNormally() const { return signal == 0 && exitCode == 0; }
        std::string howItEnded() const; // "exit code 0", "signal 11 (Segmentation fault)", ...
    };

    // Runs the current executable with the given arguments and waits for it.
    Outcome run (const std::vector<std::string>& arguments);
}
