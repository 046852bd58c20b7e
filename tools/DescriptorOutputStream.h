#pragma once

// An output stream onto an open file descriptor that keeps the first error
// the system reported, so that a failed write can say why (a full disk, a
// quota). Writes go straight to the file: the WAV writer hands over whole
// blocks. The descriptor stays its owner's.

#include <juce_core/juce_core.h>

class DescriptorOutputStream : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptorToWrite) : descriptor (descriptorToWrite) {}

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

    // The errno of the first write that failed; 0 while none has.
    int error() const noexcept { return firstError; }

private:
    const int descriptor;
    juce::int64 position = 0;
    int firstError = 0;
};
