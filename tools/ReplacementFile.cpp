#include "ReplacementFile.h"

#include "EndingSignals.h"
#include "SystemErrorText.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::File& file) { return "\"" + file.getFullPathName() + "\""; }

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

// A short hidden name of fixed length beside the target, however long the
// target's own name (up to the 255 bytes a name may have): made unique by
// creating it exclusively, with another random part while one is taken.
int createTemporaryBeside (const std::string& target, mode_t mode, std::string& path)
{
    const auto slash = target.find_last_of ('/');
    const auto folder = slash == std::string::npos ? std::string() : target.substr (0, slash + 1);
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = folder + ".tovek_render." + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8).toStdString();
        const int descriptor = createRemovedOnEndingSignal (path.c_str(), mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

ReplacementFile::ReplacementFile (const juce::File& destinationFile) : destination (destinationFile) {}

ReplacementFile::~ReplacementFile()
{
    removeTemporary();
}

void ReplacementFile::removeTemporary()
{
    file.reset();
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    if (! temporary.empty())
        ::unlink (temporary.c_str());
    temporary.clear();
    forgetRemovalOnEndingSignal();
}

juce::String ReplacementFile::refusalFor (const juce::File& destination)
{
    return examineDestination (destination).refusal;
}

std::unique_ptr<juce::OutputStream> ReplacementFile::createStream (juce::String& error)
{
    const auto examined = examineDestination (destination);
    if (examined.refusal.isNotEmpty())
    {
        error = examined.refusal;
        return {};
    }
    target = examined.target;

    // Private until it has the replaced file's owner and mode; a new file
    // gets the mode of before, 0644 less the umask.
    descriptor = createTemporaryBeside (target, examined.exists ? 0600 : 0644, temporary);
    if (descriptor < 0)
    {
        error = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);
        temporary.clear();
        return {};
    }

    if (examined.exists)
    {
        const auto& replaced = examined.replaced;
        // Only root may give a file away, or to a group it is not in; for
        // anyone else the new file is theirs, as cp would make it.
        if (::fchown (descriptor, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM)
        {
            error = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);
            removeTemporary();
            return {};
        }
        // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchmod (descriptor, replaced.st_mode & 07777) != 0)
        {
            error = "cannot write " + quoted (destination) + ": " + systemErrorText (errno);
            removeTemporary();
            return {};
        }
    }

    file = std::make_unique<DescriptorOutputStream> (descriptor);
    return std::make_unique<ForwardingStream> (*file);
}

juce::String ReplacementFile::writingFailure() const
{
    const int error = file != nullptr ? file->error() : 0;
    return "writing " + quoted (destination) + " failed" + (error != 0 ? ": " + systemErrorText (error) : juce::String());
}

juce::String ReplacementFile::commit()
{
    if (file == nullptr)
        return "nothing was written for " + quoted (destination);

    if (file->error() != 0)
        return writingFailure();
    file.reset();

    const int closed = ::close (descriptor);
    const int closeError = errno;
    descriptor = -1;
    if (closed != 0)
        return "writing " + quoted (destination) + " failed: " + systemErrorText (closeError);

    // Checked again at the last moment: a rename would replace a device or a
    // named pipe that appeared there meanwhile, or miss a link made anew.
    const auto examined = examineDestination (destination);
    if (examined.refusal.isNotEmpty())
        return examined.refusal;
    if (examined.target != target)
        return quoted (destination) + " now leads to \"" + juce::String (examined.target) + "\"; it is left alone";

    if (std::rename (temporary.c_str(), target.c_str()) != 0)
        return "cannot put the output in place at " + quoted (destination) + ": " + systemErrorText (errno);
    temporary.clear();
    forgetRemovalOnEndingSignal();
    return {};
}
