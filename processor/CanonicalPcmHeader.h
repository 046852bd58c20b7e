#pragma once

// The header the framework's WAV or AIFF reader is shown in place of a file's
// own: written by the product from the fields it has checked, it holds the
// format and the sample data's length and no other chunk, so the reader
// parses nothing the file says beyond what was checked. The file's sample
// data follows it unchanged.

#include "PcmLayout.h"

namespace tovek
{

// An RF64 WAV header (whose 64-bit lengths hold any file's) for a WAV
// layout; an AIFC header for an AIFF one.
juce::MemoryBlock canonicalPcmHeader (const PcmLayout& layout);

} // namespace tovek
