#include "TovekProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier cabinetPathProperty ("cabinetIR");
const char* const stateType = "ZarvoTovek";

// The framework's UTF-8 decoder may read up to three bytes past a multi-byte
// lead byte at the very end of the text; a block whose length field reaches
// its last byte would be read beyond the host's memory. A copy with a few
// zero bytes after it keeps that read inside memory we own.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    constexpr size_t padding = 4;
    juce::MemoryBlock padded ((size_t) sizeInBytes + padding, true);
    padded.copyFrom (data, 0, (size_t) sizeInBytes);
    return juce::AudioProcessor::getXmlFromBinary (padded.getData(), sizeInBytes);
}

// The parameter state would take "nan" or "inf" as a value and hand it to
// the audio thread; a block that carries one is refused as a whole, like any
// other bad block. Finite values out of range are clamped by the parameters.
bool hasOnlyFiniteValues (const juce::XmlElement& root)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->hasAttribute ("value") && ! std::isfinite (child->getStringAttribute ("value").getDoubleValue()))
            return false;
    return true;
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
        copyXmlToBinary (*xml, destData);
}

void TovekProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType) || ! hasOnlyFiniteValues (*xml))
        return;

    {
        const juce::ScopedLock lock (stateTreeLock);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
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
        parameters.state.setProperty (cabinetPathProperty, file.getFullPathName(), nullptr);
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
