#pragma once

// What the standalone program reads of its settings file at start, checked
// before JUCE reads it. JUCE's settings file parses the whole file with its
// XML parser, parses values that hold XML again when it reads or saves them,
// and decodes the saved state from Base64 after allocating the size written
// in front of it; a damaged or forged file would crash or hang the program at
// every start. The program's corrected copy of JUCE's standalone application
// calls userSettingsWithinBounds and decodeSavedState; a fuzz target calls
// the same ones, or the check of a file's bytes alone.

#include <juce_data_structures/juce_data_structures.h>

namespace tovek
{

// Whether the bytes of a settings file may be given to JUCE: an XML document
// (after an optional UTF-8 byte order mark) within settingsFileBounds, whose
// attribute values that hold XML are within them too. JUCE's own writer
// writes only such files.
bool settingsFileBytesAreWithinBounds (const void* bytes, size_t size);

// The user's settings as JUCE's standalone application keeps them, read
// only when their file is within the bounds (or does not exist yet). A
// regular file beyond them is moved aside, unread and unchanged, to the name
// of the settings file with ".unread" added (or a free name beside it); the
// program then starts without settings, at its defaults, and writes a new
// file when it quits. Null, with nothing read or moved, where the file is not
// a regular file or cannot be read or moved: the program then keeps no
// settings at all.
juce::PropertiesFile* userSettingsWithinBounds (juce::ApplicationProperties& properties);

// Decodes the saved state, "size.Base64" as JUCE writes it, into block.
// False, with nothing allocated for it, when the size is not above 0 or more
// than the characters after it can hold: decoding allocates that size first.
bool decodeSavedState (const juce::String& encoded, juce::MemoryBlock& block);

} // namespace tovek
