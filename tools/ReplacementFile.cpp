#include "ReplacementFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
juce::String quoted (const juce::File& file) { return "\"" + file.getFullPathName() + "\""; }

// The temporary file of the replacement under way, for a signal that ends
// the program (Ctrl-C, a kill, a closed terminal) before its destructor can
// remove the file. Only what is safe in a signal handler touches it there.
constexpr int endingSignals[] { SIGINT, SIGTERM, SIGHUP };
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

void watchForEndingSignals (const juce::File& temporaryFile)
{
    const auto path = temporaryFile.getFullPathName();
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (pendingPath))
        return;
    std::memcpy (pendingPath, path.toRawUTF8(), (size_t) path.getNumBytesAsUTF8() + 1);

    // A handler only where the signal is at its default, which would end the
    // program: one it was started with ignored (nohup ignores SIGHUP, a
    // shell's background job SIGINT) stays ignored, as the caller asked.
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset (&action.sa_mask);
    for (size_t i = 0; i < std::size (endingSignals); ++i)
    {
        struct sigaction current {};
        handled[i] = ::sigaction (endingSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL
                  && ::sigaction (endingSignals[i], &action, &previousActions[i]) == 0;
    }
}

void stopWatching()
{
    if (pendingPath[0] == '\0')
        return;
    pendingPath[0] = '\0';
    for (size_t i = 0; i < std::size (endingSignals); ++i)
        if (std::exchange (handled[i], false))
            ::sigaction (endingSignals[i], &previousActions[i], nullptr);
}

// Hands everything on to a stream that stays with its owner, so that the
// owner can still check the file after the writer has gone.
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& destination) : target (destination) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t bytes) override { return target.write (data, bytes); }

private:
    juce::OutputStream& target;
};
} // namespace

ReplacementFile::ReplacementFile (const juce::File& destinationFile)
    : destination (destinationFile), temporary (destinationFile, juce::TemporaryFile::useHiddenFile)
{
    watchForEndingSignals (temporary.getFile());
}

ReplacementFile::~ReplacementFile()
{
    file.reset();
    temporary.getFile().deleteFile();
    stopWatching();
}

juce::String ReplacementFile::refusalFor (const juce::File& destination)
{
    // stat follows a symbolic link: a link to a device is refused like the device.
    struct stat status {};
    if (::stat (destination.getFullPathName().toRawUTF8(), &status) != 0)
        return {}; // nothing there (or nothing reachable: creating the file will say why)

    if (S_ISDIR (status.st_mode))
        return quoted (destination) + " is a directory; give the output a file name";
    if (! S_ISREG (status.st_mode))
        return quoted (destination) + " is not a regular file (a device, a named pipe or a socket); it is left alone";
    return {};
}

std::unique_ptr<juce::OutputStream> ReplacementFile::createStream (juce::String& error)
{
    file = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (file->failedToOpen())
    {
        error = "cannot write " + quoted (destination) + ": " + file->getStatus().getErrorMessage();
        file.reset();
        return {};
    }
    return std::make_unique<ForwardingStream> (*file);
}

juce::String ReplacementFile::commit()
{
    if (file == nullptr)
        return "nothing was written for " + quoted (destination);

    file->flush();
    const auto status = file->getStatus();
    file.reset();
    if (status.failed())
        return "writing " + quoted (destination) + " failed: " + status.getErrorMessage();

    // Checked again at the last moment: a rename would replace a device or a
    // named pipe that appeared there meanwhile.
    if (auto refusal = refusalFor (destination); refusal.isNotEmpty())
        return refusal;

    if (std::rename (temporary.getFile().getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return "cannot put the output in place at " + quoted (destination) + ": " + juce::String (std::strerror (errno));
    return {};
}
