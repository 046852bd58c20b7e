#pragma once

// A first look at XML text from outside (a stored state, the standalone
// program's settings file) before JUCE's parser is given it. That parser
// recurses once per nesting level (40,000 levels overflow the stack), adds
// each attribute with a search of those before it (50,000 on one element take
// seconds, again at every save), and expands the entities of a document type
// declaration without limit. Text that stays within the bounds below, in the
// plain form that JUCE's writer produces, is let through; anything else is
// refused, including forms the parser would take but nothing here writes.
//
// The look is one pass over the bytes, without recursion, in time and memory
// linear in the text. It follows the parser's own reading where the two could
// part: UTF-8 is stepped over as the parser steps over it (a lead byte
// carries the bytes after it, whatever they are), entities are read as it
// reads them, and a quote opens an attribute value only after '='. Where the
// parser would read the same bytes another way (a lead byte without its
// continuation bytes, an entity it does not know, a processing instruction
// inside an element, where it loops for ever), the text is refused.

#include <cstddef>

namespace tovek
{

struct XmlBounds
{
    std::size_t maxBytes;
    int maxDepth;
    int maxElements;
    int maxAttributesPerElement;
    int maxAttributes;
    bool textBetweenTags; // whether text (or CDATA) may stand inside an element
};

// A save holds the root and its seventeen PARAM children, two levels and 36
// attributes, in under 1 kB, plus the cabinet path (at most 4,096 bytes on
// Linux) once as text and once in Base64: under 12 kB in all. The bounds
// leave a later version room for many times that (hundreds of new attributes
// or elements, a few more levels) while keeping what gets through cheap: the
// parser's cost per element grows with the square of its attributes, and
// 1,024 of them cost milliseconds where 50,000 cost seconds.
inline constexpr XmlBounds storedStateBounds { 2u << 20, 32, 4096, 1024, 16384, true };

// The standalone program's settings file holds the saved state in Base64
// (4/3 of a state of at most storedStateBounds.maxBytes) beside a few short
// values and the audio device setup, four levels deep. JUCE's settings file
// writes every value as an attribute or as elements with attributes, never
// text between tags; and it writes a value that is XML back as text on every
// read and save, where its writer follows a null pointer on text followed by
// an element that has children of its own.
inline constexpr XmlBounds settingsFileBounds { 4u << 20, 32, 4096, 1024, 16384, false };

// Whether text of size bytes (UTF-8; a zero byte ends it, as it ends the
// parser's reading) is one XML document within the bounds: an optional XML
// declaration, one root element, and comments or white space around it.
//
// With attributeValuesAreDocuments, every attribute value that, once its
// entities are read, starts with '<' must itself be such a document: the
// settings file keeps values that are XML as attribute text, and JUCE parses
// them again when it reads or saves the settings.
bool isWithinXmlBounds (const char* text, std::size_t size, const XmlBounds& bounds, bool attributeValuesAreDocuments = false);

} // namespace tovek
