/*
 * Shared helpers for the editor tests: pumping the message loop, writing impulse WAV files,
 * reading the processor's saved XML state, finding a knob's value box and building mouse events.
 * The fixture builds a processor, its editor and a fresh temporary folder. FakeFileDialog keeps
 * the editor's file-dialog completion so a test calls it itself, and clickAndWait pumps the loop
 * until a click has been delivered.
 */
#include "EditorTestSupport.h"
#include "WavFileWriter.h"

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // Polls the condition every 2 ms until it holds or the deadline passes.
        runMessageLoopFor (2);
    }
    return true;
}

juce::File writeImpulseFile (const juce::File& file, double sampleRate, double seconds)
{
    // Length in samples, e.g. 8000 Hz for 10.5 s gives 84000 samples.
    const int length = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> impulse (1, length);
    for (int i = 0; i < length; ++i)
        impulse.setSample (0, i, 0.5f * std::exp (-(float) i / 50.0f));

    const bool written = tovek::testing::writeWavFile (file, impulse, sampleRate, 16);
    jassert (written);
    // In release builds jassert expands to nothing, so this keeps written from being flagged as
    // unused.
    juce::ignoreUnused (written);
    return file;
}

static std::unique_ptr<juce::XmlElement> storedState (TovekProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Null when the stored state does not parse as XML; both callers check for that.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::String storedCabinetPath (TovekProcessor& processor)
{
    const auto xml = storedState (processor);
    return xml != nullptr ? xml->getStringAttribute ("cabinetIR") : juce::String();
}

bool storedStateHasCabinetPath (TovekProcessor& processor)
{
    const auto xml = storedState (processor);
    return xml != nullptr && xml->hasAttribute ("cabinetIR");
}

juce::Label& valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    // With no Label child it asserts in debug and returns a shared static label, so callers still
    // get a reference.
    jassertfalse;
    static juce::Label none;
    return none;
}

juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> mouseDownPosition, juce::ModifierKeys modifiers, int clicks)
{
    static juce::Time eventTime = juce::Time::getCurrentTime();
    eventTime += juce::RelativeTime::milliseconds (10); // every event its own moment

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, eventTime,
                             mouseDownPosition, eventTime, clicks, position != mouseDownPosition);
}

FakeFileDialog::FakeFileDialog (TovekEditorTestAccess& access)
{
    // Each LOAD click through the editor stores the completion and counts the opening, showing no
    // dialog.
    access.replaceFileDialog ([this] (juce::FileChooser&, std::function<void (const juce::File&)> done)
    {
        completion = std::move (done);
        ++timesOpened;
    });
}

EditorFixture::EditorFixture()
    : processor (std::make_unique<TovekProcessor>()),
      editor (std::make_unique<TovekEditor> (*processor)),
      access (*editor),
      folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tovek-editor-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

EditorFixture::~EditorFixture()
{
    // The editor goes first, as it was built on the processor.
    editor.reset();
    processor.reset();
    folder.deleteRecursively();
}

namespace
{
    struct ClickWatcher : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { clicked = true; }
        bool clicked = false;
    };
}

void EditorFixture::clickAndWait (juce::Button& button)
{
    ClickWatcher watcher;
    button.addListener (&watcher);
    button.triggerClick();
    // The listener is added before the click so the asynchronous delivery is not missed; the wait
    // gives up after 2 s.
    runMessageLoopUntil ([&watcher] { return watcher.clicked; }, 2000);
    button.removeListener (&watcher);
}
