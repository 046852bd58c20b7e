// What the standalone program reads of its settings file at start: the file
// passes the bounds before JUCE reads it, and the saved state in it is
// decoded only when its size fits the characters that follow.

#include "AddressSpaceLimit.h"
#include "StandaloneSettings.h"
#include "TimeBoundChild.h"
#include "TovekProcessor.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace
{
using namespace tovek::testing;

// Each test gets its own folder in the temp directory, and the options point JUCE's PropertiesFile
// there. settingsFile is the path that both the program and the bounds check will read.
class StandaloneSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A random 64-bit hex suffix keeps the folders of parallel or repeated runs apart.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovek-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
        // The application name plus the suffix form the file name, and the set-aside name checked
        // below is that name followed by ".unread".
        options.applicationName = "Zarvo Tovek";
        options.filenameSuffix = ".settings";
        // A full path as the folder name puts getDefaultFile inside the temp folder, where the
        // tests look for the file and its set-aside copy.
        options.folderName = folder.getFullPathName();
        settingsFile = options.getDefaultFile();
    }

    // Removes the folder with anything a test left in it, set-aside files included.
    void TearDown() override { folder.deleteRecursively(); }

    // A settings file as the program writes one: its saved state (with a
    // cabinet path), its audio setup, the input mute and the last state file.
    juce::MemoryBlock writtenByJuce()
    {
        // The bytes come from the real writers, processor state and PropertiesFile, so the check
        // is held to what the program actually writes.
        TovekProcessor processor;
        // A value away from its default, so that the round trip at the end shows the state was
        // really applied.
        processor.parameters.getParameter ("ch1Volume")->setValueNotifyingHost (0.75f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        // Quotes, angle brackets and an ampersand must be escaped in the XML, so reading them back
        // shows that escaped text passes the bounds.
        setup.setAttribute ("audioOutputDeviceName", "Built-in \"Audio\" <Analog> & more");
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0,0");

        {
            // The inner scope destroys the PropertiesFile before its file is read back, so nothing
            // it does on destruction can change the bytes after they are loaded.
            juce::PropertiesFile settings (options);
            // The state goes into the file as Base64 text, which decodeSavedState must accept
            // again.
            settings.setValue ("filterState", state.toBase64Encoding());
            settings.setValue ("audioSetup", &setup);
            settings.setValue ("shouldMuteInput", true);
            settings.setValue ("lastStateFile", "/home/user/states/<odd> & \"name\".state");
            EXPECT_TRUE (settings.save());
        }

        juce::MemoryBlock bytes;
        // The raw bytes on disk, not a parsed view, are what the bounds check is given.
        EXPECT_TRUE (settingsFile.loadFileAsData (bytes));
        return bytes;
    }

    // Runs only the byte-level check, without involving ApplicationProperties.
    static bool withinBounds (const juce::MemoryBlock& bytes)
    {
        return tovek::settingsFileBytesAreWithinBounds (bytes.getData(), bytes.getSize());
    }

    // The UTF-8 bytes of the text, without a closing zero.
    static juce::MemoryBlock bytesOf (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
    juce::PropertiesFile::Options options;
    juce::File settingsFile;
};

// Wraps value elements in the XML declaration and PROPERTIES root that a file written by JUCE
// starts with.
juce::String settingsWith (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

// n opening and n closing tags, seven bytes per level, so nested (40000) is 280,000 bytes that
// nest 40,000 deep.
juce::String nested (int levels) { return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels); }

TEST_F (StandaloneSettingsTest, FilesAsTheProgramWritesThemAreReadAsBefore)
{
    const auto written = writtenByJuce();
    EXPECT_TRUE (withinBounds (written));

    // A UTF-8 byte order mark in front of the same content must still pass the bounds.
    juce::MemoryBlock withByteOrderMark ("\xef\xbb\xbf", 3);
    withByteOrderMark.append (written.getData(), written.getSize());
    EXPECT_TRUE (withinBounds (withByteOrderMark));

    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    // userSettingsWithinBounds runs the check before handing out the user settings; a file that
    // passes gives a non-null settings object with its values.
    auto* settings = tovek::userSettingsWithinBounds (properties);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getValue ("lastStateFile"), "/home/user/states/<odd> & \"name\".state");
    EXPECT_TRUE (settings->getBoolValue ("shouldMuteInput"));
    const auto setup = settings->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Built-in \"Audio\" <Analog> & more");

    juce::MemoryBlock state;
    // The Base64 state that the program wrote must decode, and applying it must restore ch1Volume
    // to 0.75.
    ASSERT_TRUE (tovek::decodeSavedState (settings->getValue ("filterState"), state));
    TovekProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.parameters.getRawParameterValue ("ch1Volume")->load(), 0.75f);
}

TEST_F (StandaloneSettingsTest, NoFileYetIsAFirstStart)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    // No file at all is not refused: a settings object is still returned.
    EXPECT_NE (tovek::userSettingsWithinBounds (properties), nullptr);
}

// Each of these made JUCE's settings file crash or hang the program at start
// (its parser recurses once per level and expands a document type's entities
// without limit), or when it saves the settings again (it parses every value
// that holds XML). None is read: the file is moved aside as it was, and the
// program starts without settings and writes new ones when it quits.
TEST_F (StandaloneSettingsTest, FilesBeyondTheBoundsAreSetAsideUnread)
{
    juce::MemoryOutputStream manyAttributes; // a string would grow by copies
    for (int i = 0; i < 50000; ++i)
        manyAttributes << " u" << i << "=\"1\"";

    // Each case pairs a description with the exact bytes placed in the settings file.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "40,000 levels", bytesOf (settingsWith ("<VALUE name=\"audioSetup\">" + nested (40000) + "</VALUE>\n")) },
        { "50,000 attributes", bytesOf (settingsWith ("<VALUE name=\"x\"" + manyAttributes.toString() + "/>\n")) },
        { "200,000 values", bytesOf (settingsWith (juce::String::repeatedString ("<VALUE name=\"x\" val=\"1\"/>", 200000))) },
        { "5 MB", bytesOf (settingsWith ("<VALUE name=\"x\" val=\"" + juce::String::repeatedString ("x", 5000000) + "\"/>")) },
        { "a value holding 40,000 levels of XML", bytesOf (settingsWith ("<VALUE name=\"audioSetup\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 40000) + juce::String::repeatedString ("&lt;/a&gt;", 40000) + "\"/>")) },
        { "a value holding a document type", bytesOf (settingsWith ("<VALUE name=\"audioSetup\" val=\" &#60;!DOCTYPE a [&lt;!ENTITY b &quot;c&quot;&gt;]&gt;&lt;a/&gt;\"/>")) },
        { "text, then an element with children, in a value", bytesOf (settingsWith ("<VALUE name=\"audioSetup\"><A>t<B><C/></B></A></VALUE>\n")) },
        { "the same as a value's text", bytesOf (settingsWith ("<VALUE name=\"audioSetup\" val=\"&lt;A&gt;t&lt;B&gt;&lt;C/&gt;&lt;/B&gt;&lt;/A&gt;\"/>\n")) },
        { "a processing instruction inside the root", bytesOf (settingsWith ("<?x?>t<VALUE name=\"x\" val=\"1\"/>")) },
        { "the binary form, which the program never writes", juce::MemoryBlock ("PROP\x01\0\0\0x\0y\0", 12) },
        { "UTF-16", juce::MemoryBlock ("\xff\xfe<\0P\0", 6) },
        { "random bytes", [] { juce::MemoryBlock b (4096); juce::Random (7).fillBitsRandomly (b.getData(), b.getSize()); return b; }() },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        // The byte check alone must refuse every case before any parser sees it.
        EXPECT_FALSE (withinBounds (bytes));
        // An empty write would delete the file.
        ASSERT_TRUE (bytes.isEmpty() ? settingsFile.create().wasOk() : settingsFile.replaceWithData (bytes.getData(), bytes.getSize()));

        // The read happens in a child process with a 60-second bound; an empty answer means the
        // child crashed, hung or ran out of memory.
        const auto answer = runInChildWithin (std::chrono::seconds (60), [&]
        {
            // 2 << 30 bytes is a 2 GiB address-space cap, so unbounded growth ends the child
            // instead of the test run.
            limitAddressSpace (rlim_t (2) << 30);
            juce::ApplicationProperties properties;
            properties.setStorageParameters (options);
            auto* settings = tovek::userSettingsWithinBounds (properties);
            if (settings == nullptr)
                return std::string ("no settings");
            // A settings object without any properties shows that the file was not read.
            const bool empty = settings->getAllProperties().size() == 0;
            // Setting a value and then closing the files writes a new settings file, as the
            // program does when it quits.
            settings->setValue ("shouldMuteInput", false); // as on quitting
            properties.closeFiles();
            return std::string (empty ? "started without settings" : "read");
        });

        EXPECT_EQ (answer.value_or ("crashed, hung or ran out of memory"), "started without settings");
        juce::MemoryBlock aside;
        // The set-aside file must hold the original bytes unchanged, so nothing of the user's file
        // is lost.
        EXPECT_TRUE (settingsFile.getSiblingFile ("Zarvo Tovek.settings.unread").loadFileAsData (aside));
        EXPECT_EQ (aside, bytes);
        juce::PropertiesFile saved (options);
        // The new file, read in the parent, holds the mute written on quitting, stored as "0".
        EXPECT_EQ (saved.getValue ("shouldMuteInput"), "0");

        // Both files are removed so the next case starts from an empty folder.
        settingsFile.getSiblingFile ("Zarvo Tovek.settings.unread").deleteFile();
        settingsFile.deleteFile();
    }
}

// A file set aside before keeps its name; a second one goes beside it.
TEST_F (StandaloneSettingsTest, AFileSetAsideBeforeIsKept)
{
    // An earlier set-aside file with the ".unread" name, which the new refusal must not overwrite.
    const auto earlier = settingsFile.getSiblingFile ("Zarvo Tovek.settings.unread");
    ASSERT_TRUE (earlier.replaceWithText ("earlier"));
    ASSERT_TRUE (settingsFile.replaceWithText ("later"));

    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    // The text "later" is refused, yet the program still starts, with a settings object.
    EXPECT_NE (tovek::userSettingsWithinBounds (properties), nullptr);
    EXPECT_EQ (earlier.loadFileAsString(), "earlier");
    // Two ".unread" files: the earlier one under its name, the new one beside it under a different
    // name.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.unread").size(), 2);
    // The refused file is moved away, not copied.
    EXPECT_FALSE (settingsFile.exists());
}

// A named pipe would keep the program waiting for a writer at start.
TEST_F (StandaloneSettingsTest, SomethingOtherThanAFileIsNotRead)
{
    // A named pipe at the settings path; opening it for reading would block until a writer
    // appeared.
    ASSERT_EQ (::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
    // A 20-second bound turns a blocked open into an empty answer instead of a stalled suite.
    const auto answer = runInChildWithin (std::chrono::seconds (20), [&]
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);
        return std::string (tovek::userSettingsWithinBounds (properties) == nullptr ? "passed over" : "read");
    });
    EXPECT_EQ (answer.value_or ("hung or crashed"), "passed over");
}

TEST_F (StandaloneSettingsTest, SavedStateIsDecodedOnlyWhenItsSizeFitsItsCharacters)
{
    // Fourteen bytes: the four-byte magic, a length of 5, the four characters of "<a/>" and two
    // zeros, one of them from the literal's terminator.
    const juce::MemoryBlock state ("VC2!\x05\0\0\0<a/>\0", 14);
    // JUCE's toBase64Encoding writes the byte count, a dot, then the characters, so characters is
    // everything after the dot.
    const auto encoded = state.toBase64Encoding();
    const auto characters = encoded.fromFirstOccurrenceOf (".", false, false);

    // Only the true encoding decodes. 4000000000 overflows a 32-bit int, -5 and 0 are no sizes,
    // 2000000000 fits an int but far exceeds what the characters hold, and text with no count or
    // no text at all is refused.
    const std::pair<juce::String, bool> cases[] = {
        { encoded, true },
        { "4000000000." + characters, false },
        { "-5." + characters, false },
        { "2000000000." + characters, false },
        { "0." + characters, false },
        { characters, false },
        { "", false },
    };

    for (const auto& [text, decodes] : cases)
    {
        SCOPED_TRACE (text);
        juce::MemoryBlock block;
        // The return value must say whether decoding happened, and a success must give back the
        // fourteen bytes exactly.
        EXPECT_EQ (tovek::decodeSavedState (text, block), decodes);
        if (decodes)
        {
            EXPECT_EQ (block, state);
        }
    }
}

} // namespace
