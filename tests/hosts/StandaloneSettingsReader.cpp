// Prints what the standalone program keeps in its settings file, for the
// standalone tests' shell scripts:
//   shouldMuteInput=<stored value, or "absent">
//   state=<the processor's state XML on one line, or "absent">
// Exit status 1 if the file cannot be read as settings.
//
// With --encode-state and a file of XML text, prints that text as the
// settings file holds a saved state instead: the processor's state block
// around it, in JUCE's Base64 form.

#include <juce_core/juce_core.h>

namespace
{
    // The processor's state block: a magic number, the text length, the XML.
    juce::String xmlFromStateBlock (const juce::MemoryBlock& block)
    {
        constexpr juce::uint32 magic = 0x21324356;

        if (block.getSize() < 8)
            return {};

        const auto* bytes = static_cast<const char*> (block.getData());
        const auto storedMagic = juce::ByteOrder::littleEndianInt (bytes);
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (storedMagic != magic || length > block.getSize() - 8)
            return {};

        return juce::String::fromUTF8 (bytes + 8, (int) length).trimEnd();
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--encode-state")
    {
        juce::MemoryBlock text;
        if (! juce::File (juce::CharPointer_UTF8 (argv[2])).loadFileAsData (text))
            return 1;

        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        block.writeInt ((int) text.getSize());
        block.write (text.getData(), text.getSize());
        block.writeByte (0);
        std::cout << block.getMemoryBlock().toBase64Encoding() << "\n";
        return 0;
    }

    if (argc != 2)
    {
        std::cerr << "usage: tovek_settings_reader <settings file> | --encode-state <XML text file>\n";
        return 2;
    }

    const auto settings = juce::XmlDocument::parse (juce::File (juce::CharPointer_UTF8 (argv[1])));

    if (settings == nullptr || ! settings->hasTagName ("PROPERTIES"))
    {
        std::cerr << "not a settings file: " << argv[1] << "\n";
        return 1;
    }

    juce::String mute ("absent"), state ("absent");

    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = value->getStringAttribute ("name");

        if (name == "shouldMuteInput")
            mute = value->getStringAttribute ("val");

        if (name == "filterState")
        {
            juce::MemoryBlock block;
            if (block.fromBase64Encoding (value->getStringAttribute ("val")))
                state = xmlFromStateBlock (block).replace ("\n", " ");
        }
    }

    std::cout << "shouldMuteInput=" << mute << "\n" << "state=" << state << "\n";
    return 0;
}
