#pragma once

// What the operating system said, in the offline host's own wording: the
// reasons a user meets most ("permission denied", "no space left on the
// device") in plain words, any other as the C library words it, lower case.

#include <juce_core/juce_core.h>

juce::String systemErrorText (int error);

// Why `file` cannot be opened for reading, when the reason is one the user
// must hear (no permission to read it, a loop of symbolic links); empty
// otherwise, also when it opens, so that the reader says what is wrong.
juce::String reasonUnreadable (const juce::File& file);
