// The stored state block, restoring it, the asynchronous impulse reload and
// the processor's cabinet operations.

#include "AddressSpaceLimit.h"
#include "ProcessorTestSupport.h"
#include "TimeBoundChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include <sys/stat.h>

namespace
{
using namespace tovek::testing;

// The description reported while no file is loaded, and after any reload that falls back.
const juce::String defaultCabinetName = "2x12 open-back approximation (not on the schematic)";

// Each test gets its own random folder in the temp directory for the impulse files it writes.
class StoredStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovek-state-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A mono WAV of seconds × rate samples, at least one, with 0.8 at the first sample and -0.2
    // halfway. The default 0.01 s at 48 kHz gives 480 samples with the second spike at 240.
    juce::File writeImpulse (const juce::String& name, double seconds = 0.01, double rate = 48000.0)
    {
        auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> impulse (1, juce::jmax (1, (int) (seconds * rate)));
        impulse.clear();
        impulse.setSample (0, 0, 0.8f);
        impulse.setSample (0, impulse.getNumSamples() / 2, -0.2f);
        EXPECT_TRUE (writeWav (file, impulse, rate, 16));
        return file;
    }

    // The block exactly as a host would receive it from getStateInformation.
    static juce::MemoryBlock save (TovekProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    static void restore (TovekProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Skips the 8-byte header, the magic and the length, and the closing zero, so size - 9 bytes
    // of text remain.
    static juce::String xmlTextOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // Returns null when the text is not XML, which callers check before use.
    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block) { return juce::parseXML (xmlTextOf (block)); }

    // A block in the framework's layout around any text, for hand-made states.
    static juce::MemoryBlock blockFromText (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        // MemoryOutputStream writes little-endian, so these four bytes are the "VC2!" that the
        // layout test compares.
        out.writeInt (0x21324356);
        // The length counts the text bytes only; the closing zero written afterwards is outside
        // it, matching size - 9 in a real save.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // The raw values in the host's parameter order, so two instances can be compared position by
    // position.
    static std::vector<float> rawValues (TovekProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (processor.parameters.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID())->load());
        return values;
    }

    // A value of every parameter other than its default.
    static void setEveryParameter (TovekProcessor& processor)
    {
        // Every value differs from its default: jack items 2 and 1, -7.25 dB of trim, the cabinet
        // switched off.
        const std::pair<const char*, float> values[] = {
            { "ch1Volume", 0.8f }, { "ch1Bass", 0.1f }, { "ch1Treble", 0.2f }, { "ch2Volume", 0.3f },
            { "ch2Bass", 0.4f }, { "ch2Treble", 0.9f }, { "brilliance", 1.0f }, { "standby", 1.0f },
            { "tremSpeed", 0.25f }, { "tremIntensity", 0.75f }, { "tunerOn", 1.0f }, { "tunerVolume", 0.6f },
            { "tunerFrequency", 0.7f }, { "jack1", 2.0f }, { "jack2", 1.0f }, { "outputTrim", -7.25f }, { "cabinet", 0.0f },
        };
        for (const auto& [id, value] : values)
            setParameter (processor, id, value);
    }

    // "<no xml>" and "<absent>" keep an unparseable save apart from a save without the attribute.
    static juce::String cabinetPath (TovekProcessor& processor)
    {
        auto xml = xmlOf (save (processor));
        return xml == nullptr ? juce::String ("<no xml>") : xml->getStringAttribute ("cabinetIR", "<absent>");
    }

    // The path as the processor holds it, not as the XML writer stores it.
    static std::string heldPath (TovekProcessor& processor)
    {
        // The held path as raw UTF-8 bytes, compared byte for byte with the name on disk.
        return processor.parameters.state.getProperty ("cabinetIR").toString().toRawUTF8();
    }

    static juce::String stringOfBytes (const std::string& bytes)
    {
        // Builds a string from the bytes between two pointers; they need not be valid UTF-8.
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    }

    // A block in the layout of a fresh save with the root's attribute text
    // added, just as a save writes a path that the XML writer keeps whole.
    static juce::MemoryBlock freshBlockWithRootAttributes (const juce::String& attributes)
    {
        TovekProcessor fresh;
        auto text = xmlTextOf (save (fresh));
        // The position just after the root's tag name, where the given attributes are inserted
        // ahead of the root's own.
        const auto root = text.indexOf ("<ZarvoTovek") + (int) std::strlen ("<ZarvoTovek");
        return blockFromText (text.substring (0, root) + " " + attributes + text.substring (root));
    }

    // The same guitar-like signal every time: 2048 samples at 48 kHz, processed in four blocks of
    // 512.
    static juce::AudioBuffer<float> render (TovekProcessor& processor)
    {
        auto audio = makeGuitarLikeSignal (48000.0, 2048);
        processor.prepareToPlay (48000.0, 512);
        renderInBlocks (processor, audio, 512);
        return audio;
    }

    static void pumpMessagesFor (int ms)
    {
        // Runs the message loop for the given time, so queued reloads get their chance to run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

// A fresh save uses the framework's layout: magic, length, single-line XML text and a closing
// zero.
TEST_F (StoredStateTest, FreshInstanceSavesTheFrameworkBlockLayout)
{
    TovekProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);

    // The magic read as a little-endian int and as four characters must be the same bytes.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length field equals size - 9: everything except the 8 header bytes and the closing zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // The XML is written on one line, so no carriage return or newline appears anywhere in the
    // text.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZarvoTovek")) << text;

    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZarvoTovek");
    // With no file loaded, the root has no cabinet path attribute.
    EXPECT_FALSE (xml->hasAttribute ("cabinetIR"));

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }
    // Seventeen PARAM children, and every parameter id among them.
    EXPECT_EQ (ids.size(), 17);
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (ids.contains (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID()));
}

// Every parameter and the file's path come back at once; the file itself is loaded afterwards on
// the message thread.
TEST_F (StoredStateTest, RoundTripRestoresEveryParameterAndReloadsTheFile)
{
    const auto impulse = writeImpulse ("Room Mic.wav");
    TovekProcessor source;
    setEveryParameter (source);
    // loadCabinetImpulse returns an empty string on success and a message otherwise.
    ASSERT_EQ (source.loadCabinetImpulse (impulse), "");
    EXPECT_EQ (source.getCabinetDescription(), "Room Mic.wav");
    const auto block = save (source);
    // The saved path is the file's full path.
    EXPECT_EQ (xmlOf (block)->getStringAttribute ("cabinetIR"), impulse.getFullPathName());

    TovekProcessor restored;
    restore (restored, block);
    EXPECT_EQ (rawValues (restored), rawValues (source));
    EXPECT_EQ (cabinetPath (restored), impulse.getFullPathName());

    // The file itself comes back on the message thread, not inside the call.
    EXPECT_EQ (restored.getCabinetDescription(), defaultCabinetName);
    // Waits on the message loop until the queued reload has loaded the file.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return restored.getCabinetDescription() == "Room Mic.wav"; }));
    // After the reload, the restored instance saves the very same bytes as the source.
    EXPECT_EQ (save (restored), block);
}

// A restore naming a deleted file falls back to the default response but keeps the path, so a
// later save still names it.
TEST_F (StoredStateTest, DeletedFileFallsBackToTheDefaultAndKeepsItsPath)
{
    const auto gone = writeImpulse ("gone.wav");
    TovekProcessor source;
    ASSERT_EQ (source.loadCabinetImpulse (gone), "");
    const auto block = save (source);
    ASSERT_TRUE (gone.deleteFile());

    TovekProcessor restored;
    // A file is loaded first, so that falling back to the default is a visible change.
    ASSERT_EQ (restored.loadCabinetImpulse (writeImpulse ("other.wav")), "");
    restore (restored, block);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return restored.getCabinetDescription() == defaultCabinetName; }));
    EXPECT_EQ (cabinetPath (restored), gone.getFullPathName());
}

TEST_F (StoredStateTest, RestoredPathsThatNameNoLoadableFileGiveTheDefault)
{
    const auto refused = folder.getChildFile ("not audio.wav");
    ASSERT_TRUE (refused.replaceWithText ("this is no wave file"));
    juce::AudioBuffer<float> zeros (1, 480);
    zeros.clear();
    const auto silent = folder.getChildFile ("silent.wav");
    ASSERT_TRUE (writeWav (silent, zeros, 48000.0, 16));
    // An empty path, a folder, text in a .wav file, a silent file and a relative path: none names
    // a file that loads.
    const juce::String paths[] = { "", folder.getFullPathName(), refused.getFullPathName(), silent.getFullPathName(), "relative/impulse.wav" };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        TovekProcessor processor;
        ASSERT_EQ (processor.loadCabinetImpulse (writeImpulse ("loaded.wav")), "");
        // A hand-made root holding only the attribute; the saved path afterwards must be exactly
        // the text given.
        restore (processor, blockFromText ("<ZarvoTovek cabinetIR=\"" + path + "\"/>"));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.getCabinetDescription() == defaultCabinetName; }));
        EXPECT_EQ (cabinetPath (processor), path);
    }
}

// A restored path that names a named pipe (or a device) must not keep the
// message thread waiting for a writer: the reload gives the default at once
// and the path stays. Run in a child process with a time bound.
TEST_F (StoredStateTest, RestoredPathOfAPipeOrADeviceGivesTheDefaultWithoutWaiting)
{
    // Named pipes with two different extensions, plus a link to a device, so each kind of name is
    // tried.
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto flacPipe = folder.getChildFile ("pipe.flac");
    ASSERT_EQ (::mkfifo (flacPipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.wav");
    // /dev/zero never ends, so reading it whole would never finish.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto loaded = writeImpulse ("loaded.wav");

    for (const auto& path : { pipe.getFullPathName(), flacPipe.getFullPathName(), zero.getFullPathName() })
    {
        SCOPED_TRACE (path);
        // Each path is tried in a child with a 20-second bound; the answer joins "default" or "not
        // the default" with the saved path.
        const auto answer = runInChildWithin (std::chrono::seconds (20), [&]
        {
            TovekProcessor processor;
            // The earlier load must succeed in the child too, or the fallback would show nothing.
            if (processor.loadCabinetImpulse (loaded).isNotEmpty())
                return std::string ("loaded.wav did not load");
            restore (processor, blockFromText ("<ZarvoTovek cabinetIR=\"" + path + "\"/>"));
            const bool fellBack = pumpMessagesUntil ([&] { return processor.getCabinetDescription() == defaultCabinetName; });
            return ((fellBack ? "default|" : "not the default|") + cabinetPath (processor)).toStdString();
        });

        ASSERT_TRUE (answer.has_value()) << "the reload hung or crashed";
        EXPECT_EQ (*answer, ("default|" + path).toStdString());
    }
}

// A block without a path removes a loaded file: no attribute is saved and the default response
// returns.
TEST_F (StoredStateTest, RestoreWithoutPathReplacesALoadedFileWithTheDefault)
{
    TovekProcessor processor;
    ASSERT_EQ (processor.loadCabinetImpulse (writeImpulse ("loaded.wav")), "");
    TovekProcessor fresh;
    restore (processor, save (fresh));
    EXPECT_EQ (cabinetPath (processor), "<absent>");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.getCabinetDescription() == defaultCabinetName; }));
}

// Two restores before the loop runs must end with the second file only; the extra 100 ms shows
// that no reload of the first arrives afterwards.
TEST_F (StoredStateTest, SeveralRestoresBeforeTheMessageLoopEndInOneReloadOfTheLatestPath)
{
    const auto first = writeImpulse ("first.wav");
    const auto second = writeImpulse ("second.wav");
    TovekProcessor processor;
    restore (processor, blockFromText ("<ZarvoTovek cabinetIR=\"" + first.getFullPathName() + "\"/>"));
    restore (processor, blockFromText ("<ZarvoTovek cabinetIR=\"" + second.getFullPathName() + "\"/>"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.getCabinetDescription() == "second.wav"; }));
    pumpMessagesFor (100);
    EXPECT_EQ (processor.getCabinetDescription(), "second.wav");
}

// A lower-case root is taken, and the next save writes the tag as it was read.
TEST_F (StoredStateTest, LowerCaseRootIsAcceptedAndKeptAsWritten)
{
    TovekProcessor processor;
    restore (processor, blockFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <zarvotovek><PARAM id=\"ch1Volume\" value=\"0.25\"/></zarvotovek>"));
    // The named parameter takes the block's value, while the cabinet switch, not named, is at its
    // default 1.0.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("ch1Volume")->load(), 0.25f);
    // A parameter the block does not name goes back to its default.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("cabinet")->load(), 1.0f);
    EXPECT_EQ (xmlOf (save (processor))->getTagName(), "zarvotovek");
}

// Unknown attributes and children, even on a PARAM, stay in the state and are written by the next
// save.
TEST_F (StoredStateTest, UnknownAttributesAndChildrenSurviveARoundTrip)
{
    TovekProcessor processor;
    restore (processor, blockFromText ("<ZarvoTovek future=\"kept\"><PARAM id=\"ch2Bass\" value=\"0.3\" note=\"mine\"/>"
                                       "<Extra a=\"1\"><Inner/></Extra></ZarvoTovek>"));
    auto xml = xmlOf (save (processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("future"), "kept");
    auto* extra = xml->getChildByName ("Extra");
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (extra->getStringAttribute ("a"), "1");
    EXPECT_NE (extra->getChildByName ("Inner"), nullptr);
    auto* bass = xml->getChildByAttribute ("id", "ch2Bass");
    ASSERT_NE (bass, nullptr);
    EXPECT_EQ (bass->getStringAttribute ("note"), "mine");
    EXPECT_FLOAT_EQ ((float) bass->getDoubleAttribute ("value"), 0.3f);
}

// A Linux file name is bytes, not text: none of these is UTF-8, and each must
// name its own file again after a save and a restore in another instance.
TEST_F (StoredStateTest, CabinetPathsThatAreNotUtf8ComeBackByteForByte)
{
    // Each name is a byte sequence that is not UTF-8, placed under the test folder.
    const std::pair<const char*, std::string> names[] = {
        { "a lone 0xFF", "\xff.wav" },
        { "0xC3 before '('", "caf\xc3\x28.wav" },
        { "Latin-1 e-acute", "\xe9t\xe9 cab.wav" },
        { "0xFE twice", "\xfe\xfe.wav" },
        { "an encoded surrogate", "\xed\xa0\x80.wav" },
        { "a code beyond U+10FFFF", "\xf4\x90\x80\x80.wav" },
        { "a folder", "\xff dir/\xc3\x28/ir.wav" },
    };

    TovekProcessor reference;
    // The response with the default cabinet, to show that each loaded file is really heard.
    const auto defaultResponse = render (reference);

    for (size_t i = 0; i < std::size (names); ++i)
    {
        const auto& [what, name] = names[i];
        SCOPED_TRACE (what);
        // The full path as the operating system sees it.
        const auto bytes = std::string (folder.getFullPathName().toRawUTF8()) + "/" + name;
        const juce::File file (stringOfBytes (bytes));
        // The folders by their bytes: the framework's parent path would be
        // built from decoded characters.
        for (auto slash = bytes.find ('/', folder.getFullPathName().getNumBytesAsUTF8() + 1); slash != std::string::npos; slash = bytes.find ('/', slash + 1))
            ASSERT_TRUE (::mkdir (bytes.substr (0, slash).c_str(), 0700) == 0 || errno == EEXIST);

        // A response of its own for each file.
        juce::AudioBuffer<float> impulse (1, 64);
        // A different response for each file: the second spike lies at 3 + 7i, from sample 3 for
        // the first name to 45 for the seventh, all within 64.
        impulse.clear();
        impulse.setSample (0, 0, 0.7f);
        impulse.setSample (0, 3 + (int) i * 7, -0.3f);
        // Written through the juce::File built from the bytes, which the stat below checks.
        ASSERT_TRUE (writeWav (file, impulse, 48000.0, 24));
        struct stat status;
        // stat on the raw bytes proves that the file exists under exactly those bytes.
        ASSERT_EQ (::stat (bytes.c_str(), &status), 0) << "the file was not written under its bytes";

        TovekProcessor source;
        ASSERT_EQ (source.loadCabinetImpulse (file), "");
        // The processor holds the name's bytes, not a decoded form of them.
        ASSERT_EQ (heldPath (source), bytes);
        const auto block = save (source);

        TovekProcessor restored;
        restore (restored, block);
        EXPECT_EQ (heldPath (restored), bytes);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return restored.getCabinetDescription() == source.getCabinetDescription(); }));
        EXPECT_NE (restored.getCabinetDescription(), defaultCabinetName);
        // The restored instance saves byte for byte what the source saved.
        EXPECT_EQ (save (restored), block);

        const auto expected = render (source);
        const auto heard = render (restored);
        // The restored response must match the source's on both channels, and on channel 0 it must
        // differ from the default's.
        EXPECT_TRUE (bitIdentical (heard, expected, 0) && bitIdentical (heard, expected, 1));
        EXPECT_FALSE (bitIdentical (heard, defaultResponse, 0));
    }
}

// Strings compare by the characters they decode to, and these pairs of names
// decode alike: the second file chosen must still replace the first's path.
TEST_F (StoredStateTest, ALaterFileWhoseNameDecodesLikeTheFormerReplacesItsPath)
{
    // Each pair: the first name is loaded, then the second, which decodes like it.
    const std::pair<std::string, std::string> pairs[] = {
        { "\xff.wav", "\x0f.wav" },
        { "\xe9t\xe9.wav", "\xc9t\xc9.wav" },
    };

    for (const auto& [first, second] : pairs)
    {
        const auto firstBytes = std::string (folder.getFullPathName().toRawUTF8()) + "/" + first;
        const auto secondBytes = std::string (folder.getFullPathName().toRawUTF8()) + "/" + second;
        SCOPED_TRACE (secondBytes);
        ASSERT_TRUE (writeWav (juce::File (stringOfBytes (firstBytes)), makeStereoImpulse(), 48000.0));
        ASSERT_TRUE (writeWav (juce::File (stringOfBytes (secondBytes)), makeStereoImpulse(), 48000.0));

        TovekProcessor processor;
        ASSERT_EQ (processor.loadCabinetImpulse (juce::File (stringOfBytes (firstBytes))), "");
        ASSERT_EQ (processor.loadCabinetImpulse (juce::File (stringOfBytes (secondBytes))), "");
        // The second file's bytes must replace the first's even though the two strings compare
        // equal.
        EXPECT_EQ (heldPath (processor), secondBytes);

        TovekProcessor restored;
        restore (restored, save (processor));
        // After a save and a restore in another instance, the second file's bytes are still held.
        EXPECT_EQ (heldPath (restored), secondBytes);
    }
}

// Every block saved so far stores the path only as the XML writer made it:
// such a block restores that text and saves again unchanged, whatever
// characters it holds, including those a path of other bytes turned into.
TEST_F (StoredStateTest, BlocksWithOnlyTheReadablePathRestoreAsTheyAlwaysDid)
{
    // Attribute text as older saves wrote it, escapes included.
    const std::pair<const char*, const char*> stored[] = {
        { "plain", "/cabinets/Room Mic.wav" },
        { "UTF-8", "/cabinets/caf&#233; &#8364;.wav" },
        { "escaped", "/cabinets/a&amp;b &quot;c&quot; &lt;d&gt;.wav" },
        { "from a lone 0xFF", "/cabinets/&#15;.wav" },
        { "from 0xC3 before '('", "/cabinets/caf&#3;(.wav" },
    };

    for (const auto& [what, attribute] : stored)
    {
        SCOPED_TRACE (what);
        // Inserted into a fresh save's root, so the rest of the block is what a save writes.
        const auto block = freshBlockWithRootAttributes (juce::String ("cabinetIR=\"") + attribute + "\"");
        const auto readable = xmlOf (block)->getStringAttribute ("cabinetIR");
        // The parsed attribute gives the readable path that a restore must hold.
        ASSERT_TRUE (readable.startsWith ("/cabinets/"));

        TovekProcessor processor;
        restore (processor, block);
        // The processor holds the readable path's UTF-8 bytes.
        EXPECT_EQ (heldPath (processor), std::string (readable.toRawUTF8()));
        // Saving again gives the same bytes as the block that was restored.
        EXPECT_EQ (save (processor), block);
    }
}

// The bytes stand only beside the readable path they were saved with. A
// program that does not know them keeps them while the user picks another
// file; that newer path wins, and the stale bytes are not saved again.
TEST_F (StoredStateTest, PathBytesCountOnlyWithTheReadablePathTheyWereSavedWith)
{
    // The raw path bytes in Base64, as the cabinetIRBytes attribute stores them.
    const auto bytesOf = [] (const std::string& path) { return juce::Base64::toBase64 (path.data(), path.size()); };
    const std::string exact = "/cabinets/\xff.wav";

    struct Case
    {
        const char* what;
        juce::String attributes;
        std::string held;
    };
    // The bytes count only when they stand beside a readable path. Otherwise a newer path wins, a
    // cleared path leaves nothing, and malformed, empty or zero-holding bytes fall back to the
    // readable path.
    const Case cases[] = {
        { "matching", "cabinetIR=\"/cabinets/&#15;.wav\" cabinetIRBytes=\"" + bytesOf (exact) + "\"", exact },
        { "another path chosen since", "cabinetIR=\"/cabinets/new.wav\" cabinetIRBytes=\"" + bytesOf (exact) + "\"", "/cabinets/new.wav" },
        { "path cleared since", "cabinetIRBytes=\"" + bytesOf (exact) + "\"", "" },
        { "not Base64", "cabinetIR=\"/cabinets/&#15;.wav\" cabinetIRBytes=\"*not base 64*\"", "/cabinets/\x0f.wav" },
        { "empty", "cabinetIR=\"/cabinets/&#15;.wav\" cabinetIRBytes=\"\"", "/cabinets/\x0f.wav" },
        { "a zero byte inside", "cabinetIR=\"/cabinets/&#15;.wav\" cabinetIRBytes=\"" + bytesOf (std::string ("/cabinets/\xff\0.wav", 16)) + "\"", "/cabinets/\x0f.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TovekProcessor processor;
        restore (processor, freshBlockWithRootAttributes (c.attributes));
        // The held path is checked byte for byte against what each case expects.
        EXPECT_EQ (heldPath (processor), c.held);

        const auto saved = xmlOf (save (processor));
        ASSERT_NE (saved, nullptr);
        // The next save writes the bytes attribute only when the held path is the exact byte path.
        EXPECT_EQ (saved->hasAttribute ("cabinetIRBytes"), c.held == exact);
    }
}

// A named way to spoil a valid block; make receives the processor's own save.
struct RejectedBlock
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
};

TEST_F (StoredStateTest, RejectedBlocksChangeNothingAndStartNoReload)
{
    // Overwrites the four-byte length field at offset 4, least significant byte first.
    auto withLength = [] (juce::MemoryBlock block, juce::uint32 length)
    {
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (juce::uint8) (length >> (8 * i));
        return block;
    };

    // Header faults (size, magic, length), a foreign or longer root name, text that is no XML, a
    // document type, and text whose last byte starts a character.
    const RejectedBlock cases[] = {
        { "empty", [] (const auto&) { return juce::MemoryBlock(); } },
        { "eight bytes", [] (const auto& valid) { return juce::MemoryBlock (valid.getData(), 8); } },
        { "wrong magic", [] (const auto& valid) { auto b = valid; static_cast<char*> (b.getData())[0] = 'W'; return b; } },
        { "length zero", [&] (const auto& valid) { return withLength (valid, 0); } },
        { "negative length", [&] (const auto& valid) { return withLength (valid, 0x80000000u); } },
        { "length beyond the data", [] (const auto& valid) { return juce::MemoryBlock (valid.getData(), valid.getSize() / 2); } },
        { "foreign root", [] (const auto&) { return blockFromText ("<OtherPlugin><PARAM id=\"ch1Volume\" value=\"0.1\"/></OtherPlugin>"); } },
        { "longer name", [] (const auto&) { return blockFromText ("<ZarvoTovekX><PARAM id=\"ch1Volume\" value=\"0.1\"/></ZarvoTovekX>"); } },
        { "not xml", [] (const auto&) { return blockFromText ("ch1Volume=0.1"); } },
        { "document type declaration", [] (const auto&)
          {
              // A document type declaring an entity that the path uses; the whole block is
              // refused, not just the entity.
              return blockFromText ("<!DOCTYPE ZarvoTovek [<!ENTITY name \"other.wav\">]>"
                                    "<ZarvoTovek cabinetIR=\"&name;\"><PARAM id=\"ch1Volume\" value=\"0.1\"/></ZarvoTovek>");
          } },
        { "text ending in a multi-byte lead byte", [] (const auto&)
          {
              // No closing zero and a length that reaches the last byte,
              // which starts a character it never finishes.
              const char text[] = "<ZarvoTovek a=\"\xf0";
              // Written by hand, since blockFromText would append the closing zero.
              juce::MemoryOutputStream out;
              out.writeInt (0x21324356);
              out.writeInt ((int) std::strlen (text));
              out.write (text, std::strlen (text));
              return out.getMemoryBlock();
          } },
    };

    // The processor's file is gone: any reload would fall back to the default,
    // so an unchanged name shows that none ran.
    const auto file = writeImpulse ("loaded.wav");
    // The processor's state before every case: each parameter away from its default and a file
    // loaded.
    TovekProcessor processor;
    setEveryParameter (processor);
    ASSERT_EQ (processor.loadCabinetImpulse (file), "");
    // The file is gone, so the description stays as it is unless a reload runs.
    ASSERT_TRUE (file.deleteFile());
    const auto before = save (processor);
    const auto valuesBefore = rawValues (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restore (processor, c.make (before));
        // 50 ms of messages, so a reload that a wrongly accepted block had queued would have run
        // by now.
        pumpMessagesFor (50);
        EXPECT_EQ (rawValues (processor), valuesBefore);
        EXPECT_EQ (save (processor), before);
        EXPECT_EQ (processor.getCabinetDescription(), "loaded.wav");
    }

    // A null pointer with a nonzero size must change nothing either.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (processor), before);
}

// Each reference to an entity would be expanded afresh: 4,000 references to
// one of 10,000 characters, 22 kB in all, took the parser five minutes.
// Refused unread, the block changes nothing at once.
TEST_F (StoredStateTest, EntityExpansionBlockIsRefusedWithoutWaiting)
{
    // 10,000 characters referenced 4,000 times would expand to 40,000,000 characters in the path.
    const auto bomb = blockFromText ("<!DOCTYPE ZarvoTovek [<!ENTITY a \"" + juce::String::repeatedString ("x", 10000) + "\">]>"
                                     "<ZarvoTovek cabinetIR=\"" + juce::String::repeatedString ("&a;", 4000) + "\"/>");

    // A 20-second bound: a parser that expands the entities would exceed it.
    const auto answer = runInChildWithin (std::chrono::seconds (20), [&]
    {
        TovekProcessor processor;
        const auto before = save (processor);
        restore (processor, bomb);
        return std::string (save (processor) == before ? "unchanged" : "changed");
    });

    ASSERT_TRUE (answer.has_value()) << "the restore hung or crashed";
    EXPECT_EQ (*answer, "unchanged");
}

// Every prefix of a valid block shorter than the block minus its last byte must be refused.
TEST_F (StoredStateTest, BlockCutAnywhereChangesNothing)
{
    // Cuts inside an attribute value of the root are the dangerous ones: the
    // framework's parser would take them as a whole root without children.
    TovekProcessor source;
    setEveryParameter (source);
    ASSERT_EQ (source.loadCabinetImpulse (writeImpulse ("cut.wav")), "");
    const auto valid = save (source);

    TovekProcessor processor;
    setEveryParameter (processor);
    setParameter (processor, "ch1Volume", 0.33f);
    const auto before = save (processor);

    // Sizes from 0 up to size - 2, so every cut except the one that drops only the closing zero.
    for (size_t size = 0; size < valid.getSize() - 1; ++size)
    {
        restore (processor, juce::MemoryBlock (valid.getData(), size));
        // ASSERT stops at the first cut that changes anything and reports where it was.
        ASSERT_EQ (save (processor), before) << "cut at " << size << " of " << valid.getSize();
    }

    // The whole block, with or without its closing zero byte, is taken.
    restore (processor, juce::MemoryBlock (valid.getData(), valid.getSize() - 1));
    // The block without its closing zero is accepted and gives the source's values.
    EXPECT_EQ (rawValues (processor), rawValues (source));
}

// Counts reloads without doing them, to see whether one is delivered.
std::atomic<int> reloadsDelivered { 0 };

// Replaces the reload with a count, so the test sees whether one is delivered without any file
// being loaded.
class ReloadCountingProcessor : public TovekProcessor
{
    // The async update is where the processor reloads its file; counting here shows whether it was
    // delivered.
    void handleAsyncUpdate() override { ++reloadsDelivered; }
};

TEST_F (StoredStateTest, DestroyingRightAfterARestoreRunsNoReload)
{
    TovekProcessor fresh;
    const auto block = save (fresh);

    reloadsDelivered = 0;
    {
        ReloadCountingProcessor kept;
        // One restore, with the message loop then run, delivers exactly one reload.
        restore (kept, block);
        pumpMessagesFor (100);
        EXPECT_EQ (reloadsDelivered.load(), 1);

        auto destroyed = std::make_unique<ReloadCountingProcessor>();
        restore (*destroyed, block);
        // Destroyed before the loop runs: the count stays at 1, so the pending update did not
        // outlive its object.
        destroyed.reset();
        pumpMessagesFor (100);
        EXPECT_EQ (reloadsDelivered.load(), 1);
    }

    // And the real reload on a processor destroyed at once touches nothing.
    const auto impulse = writeImpulse ("x.wav");
    // A real processor with a reload queued and destroyed at once; the test passes if pumping
    // afterwards touches nothing.
    auto processor = std::make_unique<TovekProcessor>();
    restore (*processor, blockFromText ("<ZarvoTovek cabinetIR=\"" + impulse.getFullPathName() + "\"/>"));
    processor.reset();
    pumpMessagesFor (100);
}

// Loading sets the path, each refused file changes nothing, and clearing forgets the path and
// returns the default.
TEST_F (StoredStateTest, CabinetOperationsSetAndForgetThePath)
{
    TovekProcessor processor;
    const auto good = writeImpulse ("good.wav");
    ASSERT_EQ (processor.loadCabinetImpulse (good), "");
    EXPECT_EQ (cabinetPath (processor), good.getFullPathName());

    // A refused file leaves the path, the response and its name as they were.
    const auto tooLong = writeImpulse ("long.wav", 10.5, 8000.0);
    // 10.5 s at 8 kHz is 84,000 samples, just over the 10-second limit the message names.
    EXPECT_EQ (processor.loadCabinetImpulse (tooLong), "Use a cabinet impulse response no longer than 10 seconds.");
    EXPECT_EQ (processor.loadCabinetImpulse (folder.getChildFile ("missing.wav")), "Could not read this impulse response audio file.");

    // A file cut short after its header, and one that holds only zeros.
    const auto cut = writeImpulse ("cut.wav", 0.1);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cut.loadFileAsData (bytes));
    // Halving the file leaves the header intact but cuts the sample data short.
    bytes.setSize (bytes.getSize() / 2);
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (processor.loadCabinetImpulse (cut), "The impulse response could not be decoded completely.");
    juce::AudioBuffer<float> zeros (1, 480);
    zeros.clear();
    const auto silent = folder.getChildFile ("silent.wav");
    ASSERT_TRUE (writeWav (silent, zeros, 48000.0, 16));
    EXPECT_EQ (processor.loadCabinetImpulse (silent), "The impulse response is silent.");

    // After four refusals, the path and description are still the good file's.
    EXPECT_EQ (cabinetPath (processor), good.getFullPathName());
    EXPECT_EQ (processor.getCabinetDescription(), "good.wav");

    processor.clearCabinetImpulse();
    EXPECT_EQ (cabinetPath (processor), "<absent>");
    EXPECT_EQ (processor.getCabinetDescription(), defaultCabinetName);
    // Clearing when nothing is loaded leaves the path absent and does not fail.
    processor.clearCabinetImpulse(); // nothing to remove: still fine
    EXPECT_EQ (cabinetPath (processor), "<absent>");
}

// A host that set a parameter to NaN has it saved as "nan"; the project must
// still open with everything else in it.
TEST_F (StoredStateTest, NonFiniteValueTakesItsDefaultAndEverythingElseIsRestored)
{
    TovekProcessor source;
    setEveryParameter (source);
    const auto stored = save (source);
    const auto storedXml = xmlOf (stored);
    ASSERT_NE (storedXml, nullptr);
    // A path added to the stored XML, which the restore must keep although the file does not
    // exist.
    storedXml->setAttribute ("cabinetIR", "/projects/cabinets/kept.wav");
    const auto storedValues = rawValues (source);

    // Each spelling in turn for each parameter: 6 × 17 = 102 restores.
    for (const char* nonFinite : { "nan", "NaN", "-nan", "inf", "-inf", "1e999" })
    {
        for (int index = 0; index < source.getParameters().size(); ++index)
        {
            auto* damaged = dynamic_cast<juce::RangedAudioParameter*> (source.getParameters()[index]);
            SCOPED_TRACE (damaged->getParameterID() + " = " + nonFinite);

            // A copy for each case, so only one parameter of the stored state is damaged at a
            // time.
            juce::XmlElement xml (*storedXml);
            for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
                if (child->getStringAttribute ("id") == damaged->getParameterID())
                    child->setAttribute ("value", nonFinite);

            TovekProcessor processor;
            restore (processor, blockFromText (xml.toString (juce::XmlElement::TextFormat().singleLine())));

            const auto values = rawValues (processor);
            for (int i = 0; i < (int) values.size(); ++i)
            {
                auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
                // The damaged parameter must hold its default raw value and every other its stored
                // value.
                const float expected = i == index ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : storedValues[(size_t) i];
                ASSERT_EQ (values[(size_t) i], expected) << parameter->getParameterID();
            }
            EXPECT_EQ (cabinetPath (processor), "/projects/cabinets/kept.wav");
        }
    }
}

// Values out of range or unreadable, given to every parameter at once, must all end finite and
// within their ranges.
TEST_F (StoredStateTest, FiniteValuesOutOfRangeOrUnreadableLandInRange)
{
    for (const char* value : { "1e39", "-1e39", "-5", "77", "abc", "" })
    {
        SCOPED_TRACE (value);
        TovekProcessor processor;
        setEveryParameter (processor);
        const auto before = save (processor);

        juce::String text ("<ZarvoTovek>");
        for (auto* parameter : processor.getParameters())
            text << "<PARAM id=\"" << dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID() << "\" value=\"" << value << "\"/>";
        text << "</ZarvoTovek>";
        restore (processor, blockFromText (text));
        // The save must differ, since the restore replaced the values set before.
        EXPECT_NE (save (processor), before);

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const float raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
            ASSERT_TRUE (std::isfinite (raw)) << ranged->getParameterID();
            EXPECT_GE (raw, ranged->getNormalisableRange().start) << ranged->getParameterID();
            EXPECT_LE (raw, ranged->getNormalisableRange().end) << ranged->getParameterID();
        }
    }
}

// The host thread saves and restores while the message thread loads and clears the file; every
// save must be whole.
TEST_F (StoredStateTest, HostThreadSavesAndRestoresWhileTheMessageThreadChangesTheCabinet)
{
    const auto impulse = writeImpulse ("threaded.wav");
    TovekProcessor processor;
    TovekProcessor fresh;
    const auto withoutPath = save (fresh);
    ASSERT_EQ (fresh.loadCabinetImpulse (impulse), "");
    const auto withPath = save (fresh);

    std::atomic<bool> done { false };
    std::atomic<int> badBlocks { 0 };
    // 2000 saves; on every third iteration a restore, with the path when i is also even, that is
    // every sixth, and otherwise without it.
    std::thread host ([&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto path = xml == nullptr ? juce::String ("?") : xml->getStringAttribute ("cabinetIR");
            // A block is bad if it does not parse, lacks seventeen children, or names a path other
            // than the impulse's.
            if (xml == nullptr || xml->getNumChildElements() != 17 || (path.isNotEmpty() && path != impulse.getFullPathName()))
                ++badBlocks;
            if (i % 3 == 0)
                restore (processor, i % 2 == 0 ? withPath : withoutPath);
        }
        done = true;
    });

    // Alternates loading and clearing until the host thread finishes.
    for (int i = 0; ! done; ++i)
    {
        if (i % 2 == 0)
            EXPECT_EQ (processor.loadCabinetImpulse (impulse), "");
        else
            processor.clearCabinetImpulse();
        // Every fiftieth iteration runs the loop for 1 ms.
        if (i % 50 == 0)
            pumpMessagesFor (1); // lets the restores' reloads run as well
    }
    host.join();
    EXPECT_EQ (badBlocks.load(), 0);
}

//==============================================================================
// Whether the framework's reader takes a block, worked out independently of
// the processor: the oracle for the fuzz test below.
bool wouldBeAccepted (const juce::MemoryBlock& block)
{
    // Eight bytes or fewer hold no text at all.
    if (block.getSize() <= 8)
        return false;
    const auto* bytes = static_cast<const char*> (block.getData());
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return false;
    // The length is read as a signed int, so values of 0x80000000 and above are negative and
    // refused.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return false;
    // The text ends at the length or at the end of the data, whichever comes first.
    auto textEnd = (size_t) juce::jmin ((int) block.getSize() - 8, length);
    // Trailing zeros and white space are dropped; what remains must end in '>'.
    while (textEnd > 0 && (bytes[8 + textEnd - 1] == 0 || juce::CharacterFunctions::isWhitespace (bytes[8 + textEnd - 1])))
        --textEnd;
    if (textEnd == 0 || bytes[8 + textEnd - 1] != '>')
        return false;

    // Zeros after the text, as the processor adds them, so that the parser
    // never steps past the text (see the processor's state reader).
    juce::MemoryBlock guarded ((size_t) juce::jmin ((int) block.getSize() - 8, length) + 4, true);
    // The block is zero-filled when created, so the four bytes after the copied text stay zero.
    guarded.copyFrom (bytes + 8, 0, guarded.getSize() - 4);
    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (guarded.getData()), (int) guarded.getSize()));
    // The root must carry exactly the tag name checked here; any other root is refused.
    return xml != nullptr && xml->hasTagName ("ZarvoTovek");
}

// A copy of the block with one to three random changes.
juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock block (original);
    auto byteAt = [&] (size_t i) -> juce::uint8& { return static_cast<juce::uint8*> (block.getData())[i]; };
    const int rounds = 1 + random.nextInt (3);

    // Stops early once the block is empty, since every change needs a position in it.
    for (int round = 0; round < rounds && block.getSize() > 0; ++round)
    {
        const auto size = block.getSize();
        switch (random.nextInt (7))
        {
            // Flips one bit of a random byte.
            case 0: byteAt ((size_t) random.nextInt ((int) size)) ^= (juce::uint8) (1 << random.nextInt (8)); break;
            case 1: byteAt ((size_t) random.nextInt ((int) size)) = (juce::uint8) random.nextInt (256); break;
            // Truncates the block to any size from 0 up to its whole size.
            case 2: block.setSize ((size_t) random.nextInt ((int) size + 1)); break;
            case 3:
            {
                // A random length field, if the block still reaches past the field.
                const juce::uint32 length = (juce::uint32) random.nextInt();
                if (size >= 8)
                    for (int i = 0; i < 4; ++i)
                        byteAt (4 + (size_t) i) = (juce::uint8) (length >> (8 * i));
                break;
            }
            case 4:
            {
                // Pieces that attack number parsing, quoting, markup and multi-byte characters.
                const char* junk[] = { "nan", "inf", "-1e30", "\"", "<", "/>", "\xc3", "\xf0\x9f", "&amp;", "9999" };
                const char* piece = junk[random.nextInt ((int) std::size (junk))];
                block.insert (piece, std::strlen (piece), (size_t) random.nextInt ((int) size + 1));
                break;
            }
            // Removes up to 15 bytes from a random position.
            case 5: block.removeSection ((size_t) random.nextInt ((int) size), (size_t) random.nextInt (16)); break;
            // Sets one of the last four bytes to a multi-byte lead byte, 0xC0 to 0xFF.
            default: if (size > 0) byteAt (size - 1 - (size_t) random.nextInt ((int) juce::jmin<size_t> (size, 4))) = (juce::uint8) (0xc0 | random.nextInt (64)); break;
        }
    }
    return block;
}

TEST_F (StoredStateTest, ThousandsOfMutatedBlocksCrashNothingAndRejectedOnesChangeNothing)
{
    TovekProcessor processor;
    setEveryParameter (processor);
    const auto valid = save (processor);
    const auto withExtras = blockFromText ("<ZarvoTovek cabinetIR=\"/nonexistent/x.wav\" a=\"b\">"
                                           "<PARAM id=\"ch1Volume\" value=\"0.125\"/><PARAM id=\"jack1\" value=\"2\"/></ZarvoTovek>");
    // A fixed seed makes every run try the same 4000 blocks, so a failure repeats.
    juce::Random random (20240611);
    int accepted = 0, rejected = 0;

    for (int i = 0; i < 4000; ++i)
    {
        // Alternates between the processor's own save and a hand-made block with extras.
        const auto block = mutate (i % 2 == 0 ? valid : withExtras, random);
        const auto before = save (processor);
        restore (processor, block);

        // An accepted block may change the state; only the ranges below are checked for it.
        if (wouldBeAccepted (block))
        {
            ++accepted;
        }
        else
        {
            ++rejected;
            // A refused block must leave the saved state exactly as it was.
            ASSERT_EQ (save (processor), before) << "iteration " << i;
        }

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const float raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
            // Whatever was accepted, every raw value must be finite and within its range.
            ASSERT_TRUE (std::isfinite (raw) && raw >= ranged->getNormalisableRange().start && raw <= ranged->getNormalisableRange().end)
                << ranged->getParameterID() << " = " << raw << " at iteration " << i;
        }

        // Runs the loop now and then so that queued reloads do not pile up.
        if (i % 200 == 0)
            pumpMessagesFor (1);
    }

    // Both kinds must be well represented, or the test proves little.
    EXPECT_GT (accepted, 400);
    // Both counts must exceed 400 of the 4000 blocks.
    EXPECT_GT (rejected, 400);
}

//==============================================================================
// Blocks beyond anything this processor or a later one would save. Each made
// JUCE's parser crash, take seconds or read a structure other than the one a
// plain look at the text shows; each must now change nothing and start no
// reload, at once. Run in a child process with bounds on its time and memory.

juce::String repeated (const juce::String& piece, int times) { return juce::String::repeatedString (piece, times); }

// The root holding one PARAM, then the given content.
juce::String rootAround (const juce::String& content, const juce::String& rootAttributes = {})
{
    // The root with one PARAM first, so the content follows a child that is valid.
    return "<ZarvoTovek" + rootAttributes + "><PARAM id=\"ch1Volume\" value=\"0.1\"/>" + content + "</ZarvoTovek>";
}

// The same nesting with any opening and closing text.
juce::String nested (int levels, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    return repeated (open, levels) + repeated (close, levels);
}

// Attributes u0="0", u1="1" and so on, each name distinct.
juce::String unknownAttributes (int count)
{
    juce::MemoryOutputStream text; // a string would grow by copies
    for (int i = 0; i < count; ++i)
        text << " u" << i << "=\"" << i << "\"";
    return text.toString();
}

// Every case runs in a child process with a 60-second bound and a 2 GiB address-space cap.
TEST_F (StoredStateTest, BlocksBeyondWhatAnySaveHoldsAreRefusedUnread)
{
    juce::MemoryOutputStream wideParams;
    // Seventeen children with 10,000 attributes each.
    for (int i = 0; i < 17; ++i)
        wideParams << "<PARAM id=\"p" << i << "\"" << unknownAttributes (10000) << "/>";

    const std::pair<const char*, juce::String> cases[] = {
        { "40,000 levels after one PARAM", rootAround (nested (40000)) },
        { "20,000 levels", rootAround (nested (20000)) },
        { "one level more than the bound", rootAround (nested (32)) },
        { "40,000 levels of PARAM elements", rootAround (nested (40000, "<PARAM id=\"ch1Volume\" value=\"0.2\">", "</PARAM>")) },
        { "40,000 levels with attributes and white space", rootAround (nested (40000, "<a\n b = '1' >", "</a >")) },
        { "50,000 unknown attributes on the root", rootAround ({}, unknownAttributes (50000)) },
        { "1,025 attributes on the root", rootAround ({}, unknownAttributes (1025)) },
        { "10,000 attributes on each of 17 children", rootAround (wideParams.toString()) },
        { "200,000 siblings", rootAround (repeated ("<a/>", 200000)) },
        { "3 MB of text", rootAround (repeated ("text ", 600000)) },
        { "a 3 MB attribute value", rootAround ({}, " cabinetIR=\"/" + repeated ("x", 3000000) + "\"") },
        // Each of these hides deep nesting from a look that does not read
        // the text as the parser does.
        { "a processing instruction inside the root", rootAround ("<?x?>t") },
        { "an unknown entity, which the parser reads to the next ';'", rootAround ("&x<!--;" + nested (40000) + "-->") },
        { "a quote without '='", rootAround ("<PARAM id\"" + nested (40000) + "\"/>") },
        { "a lead byte that swallows '<'", rootAround (stringOfBytes ("\xe2<!--") + nested (40000) + "-->") },
        { "a lone continuation byte read as '<'", rootAround (repeated (stringOfBytes ("\xbc") + "a>", 40000)) },
    };

    // The impulse is written once; each child copies it into a folder of its own.
    const auto impulse = writeImpulse ("impulse.wav");

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        const auto block = blockFromText (text);

        const auto answer = runInChildWithin (std::chrono::seconds (60), [&]
        {
            limitAddressSpace (rlim_t (2) << 30);
            // A subfolder named by the child's process id, so no two children share the file they
            // load and delete.
            const auto own = folder.getChildFile (juce::String::toHexString ((juce::int64) ::getpid())).getChildFile ("loaded.wav");
            TovekProcessor processor;
            setEveryParameter (processor);
            if (! own.getParentDirectory().createDirectory() || ! impulse.copyFileTo (own) || processor.loadCabinetImpulse (own).isNotEmpty())
                return std::string ("loaded.wav did not load");
            // Gone: a reload would now fall back to the default.
            own.deleteFile();
            const auto before = save (processor);
            restore (processor, block);
            pumpMessagesFor (50);
            // Unchanged means the same saved bytes and the loaded file's name still reported, so
            // no reload ran.
            const bool unchanged = save (processor) == before && processor.getCabinetDescription() == "loaded.wav";
            return std::string (unchanged ? "unchanged" : "changed");
        });

        EXPECT_EQ (answer.value_or ("crashed, hung or ran out of memory"), "unchanged");
    }
}

// What a later version could add, up to the bounds, loads and comes back
// from the next save exactly as it was.
TEST_F (StoredStateTest, BlocksALaterVersionCouldSaveLoadAndComeBackExactly)
{
    TovekProcessor source;
    setEveryParameter (source);
    ASSERT_EQ (source.loadCabinetImpulse (writeImpulse ("kept.wav")), "");
    const auto saved = xmlTextOf (save (source));
    // rootEnd is just after the root's tag name; closing is where the closing tag starts.
    const auto rootEnd = saved.indexOf ("<ZarvoTovek") + (int) std::strlen ("<ZarvoTovek");
    const auto closing = saved.lastIndexOf ("</ZarvoTovek>");

    // Puts extra attributes into the root and extra children just before its closing tag.
    const auto withExtras = [&] (const juce::String& rootAttributes, const juce::String& children)
    {
        return saved.substring (0, rootEnd) + rootAttributes + saved.substring (rootEnd, closing) + children + saved.substring (closing);
    };

    juce::MemoryOutputStream fullElements, fullAttributes;
    // 4096 - 18 - 1 = 4,077 elements; with the root, the 17 PARAMs and the wrapper, that is 4,096
    // elements in all.
    for (int i = 0; i < 4096 - 18 - 1; ++i)
        fullElements << "<Later n=\"" << i << "\"/>";
    // The save holds 35 attributes.
    for (int i = 0; i < 16; ++i)
        fullAttributes << "<Later" << unknownAttributes (i < 15 ? 1024 : 16384 - 35 - 15 * 1024) << "/>";

    struct Case
    {
        const char* what;
        juce::String text;
        // What the next save must write, when it differs from the input.
        juce::String savedAgain = {}; // the text itself when empty
    };
    // Extras of every kind up to the bounds, each of which must be saved again exactly.
    const Case cases[] = {
        { "the save as it is", saved },
        { "300 unknown attributes on the root", withExtras (unknownAttributes (300), {}) },
        { "300 unknown elements", withExtras ({}, repeated ("<Later a=\"1\" b=\"two\"><Inner/></Later>", 150)) },
        { "300 unknown attributes on a PARAM", saved.replace ("<PARAM id=\"ch1Bass\"", "<PARAM id=\"ch1Bass\"" + unknownAttributes (300)) },
        { "20 levels of a later element", withExtras ({}, nested (20, "<Later>", "</Later>").replace ("<Later></Later>", "<Later/>")) },
        { "as deep as the bound", withExtras ({}, nested (31, "<Later>", "</Later>").replace ("<Later></Later>", "<Later/>")) },
        { "1,024 attributes on the root", withExtras (unknownAttributes (1024 - 1), {}) },
        { "as many elements as the bound", withExtras ({}, "<Later>" + fullElements.toString() + "</Later>") },
        { "as many attributes as the bound", withExtras ({}, fullAttributes.toString()) },
        // Written again as the writer writes them; text is not kept.
        { "comments, CDATA and character references",
          withExtras (" note=\"&#233;t&#xE9; &lt;&amp;&gt;\"", "<!-- a comment --><Later><![CDATA[<not an element>]]></Later>"),
          withExtras (" note=\"&#233;t&#233; &lt;&amp;&gt;\"", "<Later/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto answer = runInChildWithin (std::chrono::seconds (60), [&]
        {
            limitAddressSpace (rlim_t (2) << 30);
            TovekProcessor processor;
            restore (processor, blockFromText (c.text));
            const auto again = xmlTextOf (save (processor));
            // The answer is "same" or "differs", then "restored" or "not restored", for the parent
            // to check.
            return ((again == (c.savedAgain.isEmpty() ? c.text : c.savedAgain) ? "same|" : "differs|") + juce::String (rawValues (processor) == rawValues (source) ? "restored" : "not restored")).toStdString();
        });

        EXPECT_EQ (answer.value_or ("crashed, hung or ran out of memory"), "same|restored");
    }
}

// A stored value is read as a decimal number or not at all: anything else
// takes the parameter's default, as a value that is not finite does.
TEST_F (StoredStateTest, ValuesThatAreNotDecimalNumbersTakeTheDefault)
{
    // ch1Volume's default is 0.5, taken whenever the text is not a decimal number. "7" clamps to
    // 1.0, and 1e-05 lies nearer 0 than 0.0001, so the step rounds it to 0. Exponents that
    // overflow also give the default.
    const std::pair<const char*, float> cases[] = {
        { "", 0.5f }, { " ", 0.5f }, { "abc", 0.5f }, { "0x10", 0.5f }, { "0X1p-2", 0.5f }, { "12abc", 0.5f },
        { "1e", 0.5f }, { ".", 0.5f }, { "--1", 0.5f }, { "0.2.5", 0.5f }, { "\xd9\xa0", 0.5f },
        { "0.25", 0.25f }, { "+0.25", 0.25f }, { ".25", 0.25f }, { "25e-2", 0.25f }, { "2.5E-1", 0.25f },
        { " 0.25 ", 0.25f }, { "1", 1.0f }, { "1.", 1.0f }, { "-0.0", 0.0f }, { "7", 1.0f },
        { "1.0e-06", 0.0f }, { "1e-05", 0.0f }, // as the writer writes values near 0; the knob's step rounds them
        { "0.25e4294967296", 0.5f }, { "0.25e99999", 0.5f }, { "2.5e-0000000000001", 0.25f }, { "25e-0002", 0.25f },

    };

    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE (std::string ("\"") + value + "\"");
        TovekProcessor processor;
        setEveryParameter (processor);
        restore (processor, blockFromText (juce::String ("<ZarvoTovek><PARAM id=\"ch1Volume\" value=\"") + juce::String::fromUTF8 (value)
                                           + "\"/><PARAM id=\"outputTrim\" value=\"-7.25\"/></ZarvoTovek>"));
        // The second child's trim is read from the same block whatever the first child held.
        EXPECT_EQ (processor.parameters.getRawParameterValue ("ch1Volume")->load(), expected);
        EXPECT_EQ (processor.parameters.getRawParameterValue ("outputTrim")->load(), -7.25f);
    }
}

// The parameter state reads every child that names a parameter, the last one
// last: a value that is no decimal number in a second child is no more taken
// than in the first.
TEST_F (StoredStateTest, EveryChildNamingAParameterIsRead)
{
    // Each second value is not taken, so ch1Volume ends at its default 0.5, neither the first
    // child's 0.25 nor the 0.8 set before.
    for (const auto* second : { "nan", "abc", "0.25e3080000000000000000000000000001" })
    {
        SCOPED_TRACE (second);
        TovekProcessor processor;
        setEveryParameter (processor);
        restore (processor, blockFromText (juce::String ("<ZarvoTovek><PARAM id=\"ch1Volume\" value=\"0.25\"/><PARAM id=\"ch1Volume\" value=\"")
                                           + second + "\"/></ZarvoTovek>"));
        EXPECT_EQ (processor.parameters.getRawParameterValue ("ch1Volume")->load(), 0.5f);
    }
}

// A block that names some parameters, or names one without a value, leaves
// the others at their defaults; the next save still holds every parameter
// with its value, and restores as it was saved.
TEST_F (StoredStateTest, ParametersABlockDoesNotNameAreSavedWithTheirValues)
{
    // A block naming one parameter, one naming a parameter without a value, and an empty root.
    const char* const texts[] = {
        "<ZarvoTovek><PARAM id=\"ch1Volume\" value=\"0.25\"/></ZarvoTovek>",
        "<ZarvoTovek><PARAM id=\"ch1Volume\" value=\"0.25\"/><PARAM id=\"ch1Bass\"/></ZarvoTovek>",
        "<ZarvoTovek/>",
    };

    for (const auto* text : texts)
    {
        for (const bool changedFirst : { false, true })
        {
            // Each text is tried in a new instance and in one whose parameters were all changed
            // first.
            SCOPED_TRACE (juce::String (text) + (changedFirst ? " after every parameter was changed" : " in a new instance"));
            TovekProcessor processor;
            if (changedFirst)
                setEveryParameter (processor);
            restore (processor, blockFromText (text));
            const auto saved = save (processor);
            const auto xml = xmlOf (saved);
            ASSERT_NE (xml, nullptr);

            for (auto* parameter : processor.getParameters())
            {
                const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
                auto* child = xml->getChildByAttribute ("id", id);
                ASSERT_NE (child, nullptr) << id;
                EXPECT_TRUE (child->hasAttribute ("value")) << id;
                // Every parameter is saved, with the value it holds, including those the block
                // left at their default.
                EXPECT_EQ ((float) child->getDoubleAttribute ("value", -100.0), processor.parameters.getRawParameterValue (id)->load()) << id;
            }

            TovekProcessor again;
            setEveryParameter (again);
            restore (again, saved);
            // A second instance, with its parameters changed first, restores the save to exactly
            // the same values.
            EXPECT_EQ (rawValues (again), rawValues (processor));
        }
    }
}

} // namespace
