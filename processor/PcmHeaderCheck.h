#pragma once

// The framework's WAV and AIFF readers trust the lengths in a file's chunk
// headers while they read its metadata. A chunk of broadcast, sampler,
// instrument or cue data is copied whole into memory at the length its
// header declares, up to 4 GB for a few bytes on disk: where memory is short
// the allocation fails and the reader goes on through a null pointer. And a
// WAV list of cue labels that runs past the end of the file is read at that
// end for ever, for the reader never moves on from a label it cannot read: a
// file cut short inside it is enough.
//
// These walk a file's chunks as the readers do, reading through the opened
// descriptor, and tell whether any chunk would do either.

#include <juce_core/juce_core.h>

namespace tovek
{

bool wavHeaderWouldHangOrFlood (int descriptor, juce::int64 fileLength);
bool aiffHeaderWouldHangOrFlood (int descriptor, juce::int64 fileLength);

} // namespace tovek
