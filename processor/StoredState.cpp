#include "TovekProcessor.h"
#include "XmlBounds.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier cabinetPathProperty ("cabinetIR");
const juce::Identifier cabinetPathBytesProperty ("cabinetIRBytes");

// The parser takes text that ends inside the root's opening tag (in the
// middle of an attribute value, say) as a complete root without children, so
// a truncated block would reset every parameter. A whole block's text ends
// with the '>' of its root; trailing white space and zero bytes do not count.
bool endsWithClosingBracket (const char* text, size_t size)
{
    while (size > 0 && (text[size - 1] == '\0' || juce::CharacterFunctions::isWhitespace (text[size - 1])))
        --size;
    return size > 0 && text[size - 1] == '>';
}

// The framework's binary state layout: magic, text length, UTF-8 text. Read
// as the framework's own getXmlFromBinary reads it, except that the text must
// first be a whole document within the bounds of what this processor or a
// later one could save (XmlBounds.h). That also keeps out text the parser
// would misread: a document type declaration, whose entities it expands
// without limit, and a multi-byte lead byte without the bytes it announces,
// which it steps over unread, past the end of the text.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto textBytes = juce::jmin (sizeInBytes - headerBytes, length);
    if (! endsWithClosingBracket (bytes + headerBytes, (size_t) textBytes)
        || ! tovek::isWithinXmlBounds (bytes + headerBytes, (size_t) textBytes, tovek::storedStateBounds))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + headerBytes, textBytes));
}

// A stored value is the parameter's number in its own units, written in
// decimal. Anything else would reach the parameter state as a number all the
// same: "nan" or "inf" as themselves, handed to the audio thread; "", "abc"
// or "0x10" as 0. A host that once set a parameter to NaN has the processor
// save it so, and refusing such a block would lose every other value and the
// cabinet path with it: the one parameter takes its default instead. Finite
// values out of range are clamped by the parameters themselves.
bool isDecimalNumber (const juce::String& text)
{
    // The trimmed copy must outlive the pointer that walks it.
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto digits = [&p]
    {
        int count = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };

    if (*p == '-' || *p == '+')
        ++p;
    int mantissaDigits = digits();
    if (*p == '.')
    {
        ++p;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        int leadingZeros = 0;
        for (; *p == '0'; ++p)
            ++leadingZeros;
        // The framework's reader gathers the exponent's digits in an int,
        // which a tenth digit overflows (undefined behaviour, in practice a
        // wrapped and so arbitrary exponent). No save writes more than three,
        // and beyond four a mantissa of any usual length is 0 or infinite.
        constexpr int mostExponentDigits = 4;
        const int significantDigits = digits();
        if (leadingZeros + significantDigits == 0 || significantDigits > mostExponentDigits)
            return false;
    }
    return p.isEmpty();
}

// The parameter state reads the value of every child that carries a
// parameter's id, in order (the last one stays), and leaves a parameter the
// tree does not name at its default with a child that has no value, which the
// next save writes so. Every such child gets a readable value here instead:
// the one it holds, or the default; and a parameter the tree does not name
// gets a child with its default.
void giveEveryParameterAValue (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idProperty ("id");
    static const juce::Identifier valueProperty ("value");

    const auto defaultOf = [] (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    };

    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr)
            continue;

        const auto stored = child.getProperty (valueProperty).toString();
        if (! (child.hasProperty (valueProperty) && isDecimalNumber (stored) && std::isfinite (stored.getDoubleValue())))
            child.setProperty (valueProperty, defaultOf (*parameter), nullptr);
    }

    for (auto* processorParameter : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);
        if (parameter == nullptr || tree.getChildWithProperty (idProperty, parameter->getParameterID()).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty (idProperty, parameter->getParameterID(), nullptr);
        child.setProperty (valueProperty, defaultOf (*parameter), nullptr);
        tree.appendChild (child, nullptr);
    }
}

// A Linux file name may hold any bytes but '/' and zero, and a juce::String
// made from them keeps them as they are. But the XML writer reads the text as
// UTF-8 and stores the characters it decodes, so bytes that are not UTF-8 come
// back as other characters, naming another file; and two strings compare by
// their decoded characters, so "\xff" equals "\x0f". Such a path is therefore
// stored twice: as the writer makes it, for any reader, and as its bytes in
// Base64. A path that comes back whole is stored as it always was.
bool sameBytes (const juce::String& a, const juce::String& b)
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
}

juce::String afterXmlRoundTrip (const juce::String& path)
{
    juce::XmlElement probe (TovekProcessor::stateType);
    probe.setAttribute (cabinetPathProperty, path);
    const auto back = juce::parseXML (probe.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    return back == nullptr ? juce::String() : back->getStringAttribute (cabinetPathProperty);
}

// The tree takes a new path that compares equal to the one it holds for no
// change and would keep the old bytes.
void setCabinetPath (juce::ValueTree& tree, const juce::String& path)
{
    const auto held = tree.getProperty (cabinetPathProperty).toString();
    if (held == path && ! sameBytes (held, path))
        tree.removeProperty (cabinetPathProperty, nullptr);

    tree.setProperty (cabinetPathProperty, path, nullptr);
}

void addPathBytesIfNeeded (juce::XmlElement& xml)
{
    const auto path = xml.getStringAttribute (cabinetPathProperty);
    if (path.isNotEmpty() && ! sameBytes (afterXmlRoundTrip (path), path))
        xml.setAttribute (cabinetPathBytesProperty, juce::Base64::toBase64 (path.toRawUTF8(), std::strlen (path.toRawUTF8())));
}

// The bytes count only beside the readable path they were saved with: a
// program that does not know them keeps them as an unknown attribute while
// the user chooses another file, and that newer path must win.
void takePathBytes (juce::ValueTree& tree)
{
    if (! tree.hasProperty (cabinetPathBytesProperty))
        return;

    const auto encoded = tree.getProperty (cabinetPathBytesProperty).toString();
    tree.removeProperty (cabinetPathBytesProperty, nullptr);

    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, encoded) || bytes.getDataSize() == 0
        || std::memchr (bytes.getData(), 0, bytes.getDataSize()) != nullptr)
        return;

    const auto* start = static_cast<const char*> (bytes.getData());
    const juce::String exact (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + bytes.getDataSize()));

    if (sameBytes (afterXmlRoundTrip (exact), tree.getProperty (cabinetPathProperty).toString()))
        setCabinetPath (tree, exact);
}

// A stored path is a full path; anything else would depend on the host's
// working directory, so it counts as no file.
bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace

void TovekProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (stateTreeLock);
        copy = parameters.copyState();
    }

    if (auto xml = copy.createXml())
    {
        addPathBytesIfNeeded (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void TovekProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (TovekProcessor::stateType))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    giveEveryParameterAValue (tree, parameters);
    takePathBytes (tree);

    {
        const juce::ScopedLock lock (stateTreeLock);
        parameters.replaceState (tree);
    }

    triggerAsyncUpdate();
}

void TovekProcessor::handleAsyncUpdate()
{
    juce::String path;
    {
        const juce::ScopedLock lock (stateTreeLock);
        path = parameters.state.getProperty (cabinetPathProperty).toString();
    }

    // A path that fails to load stays in the tree, so the next save keeps it
    // and a later restore (perhaps on a machine that has the file) tries again.
    if (! namesExistingFile (path) || cabinetStage.loadImpulseFile (juce::File (path)).isNotEmpty())
        cabinetStage.loadDefaultImpulse();
}

juce::String TovekProcessor::loadCabinetImpulse (const juce::File& file)
{
    auto error = cabinetStage.loadImpulseFile (file);

    if (error.isEmpty())
    {
        const juce::ScopedLock lock (stateTreeLock);
        setCabinetPath (parameters.state, file.getFullPathName());
    }

    return error;
}

void TovekProcessor::clearCabinetImpulse()
{
    cabinetStage.loadDefaultImpulse();

    const juce::ScopedLock lock (stateTreeLock);
    parameters.state.removeProperty (cabinetPathProperty, nullptr);
}

juce::String TovekProcessor::getCabinetDescription() const
{
    return cabinetStage.getImpulseName();
}
