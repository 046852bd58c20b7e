/*
 * Runs the worker side of the damaged component state fuzzing: it loads the bundle under test,
 * builds two processor states, A and B, that differ in every parameter and in the cabinet path,
 * and captures B's component state exactly as the plug-in writes it. For each case number it
 * damages that component state, restores A, then restores B carrying the damaged block, and
 * compares parameter values and the saved cabinet path to tell a refused block from an accepted
 * one. Results go to stdout as "case", "done", "wrong" and "error" lines that the parent test
 * parses. The damage kind comes from the case number modulo the kind count, and the random seed
 * from the case number, so any case can be rerun alone.
 */
#include "ComponentStateFuzz.h"

#include "HostedBundle.h"
#include "HostedPluginFixture.h"
#include "HostedState.h"
#include "ProcessorStateBlock.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace componentStateFuzz
{
    namespace
    {
        // The layout code expects an undamaged component state to end with these bytes, preceded
        // by an 8-byte size field.
        constexpr const char* wrapperMarker = "JUCEPrivateData";
        // Finding A's path still in the state after a damaged restore shows that the processor
        // refused the block.
        constexpr const char* pathOfStateA = "/nonexistent/tovek-fuzz/state-a.wav";
        constexpr const char* pathOfStateB = "/nonexistent/tovek-fuzz/the-damaged-state-b.wav";

        // The order matches the case labels in damage: index 2 is case 2, and the last name
        // belongs to the default case.
        constexpr const char* kindNames[] = {
            "bit flips anywhere", "bit flips in the private section's size", "private section's size set",
            "bit flips in the wrapper's private part", "truncation", "processor text length set",
            "garbage", "bytes inserted or removed"
        };
        constexpr int kindCount = (int) std::size (kindNames);

        // One damaged component state, together with what the worker must then expect of it.
        struct Damaged
        {
            // The damaged copy of B's component state.
            juce::MemoryBlock block;
            // The private section's size no longer fits in front of it: the
            // wrapper must hand the whole block, intact processor text
            // included, to the processor.
            bool wholeBlockToProcessor = false;
        };

        // Where the wrapper's private part lies in an undamaged component state:
        // [processor block][int64 0][private section][int64 size][marker].
        struct Layout
        {
            // Byte offsets in the component state: its whole length, the 8-byte size field, and
            // the first byte of the private section.
            size_t total = 0, sizeField = 0, privateStart = 0;
        };

        // Works backwards from the end. The marker is 15 bytes long, so a 1000-byte state has its
        // size field at 977, and a stored size of 200 puts the private section at 777. The size is
        // copied in host byte order.
        Layout layoutOf (const juce::MemoryBlock& component)
        {
            Layout layout;
            layout.total = component.getSize();
            layout.sizeField = layout.total - std::strlen (wrapperMarker) - 8;
            juce::uint64 privateSize = 0;
            std::memcpy (&privateSize, static_cast<const char*> (component.getData()) + layout.sizeField, 8);
            layout.privateStart = layout.sizeField - (size_t) privateSize;
            return layout;
        }

        // Reads 8 bytes at offset in host byte order, the same way layoutOf reads them.
        juce::uint64 sizeFieldOf (const juce::MemoryBlock& block, size_t offset)
        {
            juce::uint64 value = 0;
            std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, 8);
            return value;
        }

        // Each flip toggles one random bit of a random byte in [from, to). A byte can be hit twice
        // and lose its change. An empty range changes nothing.
        void flipBits (juce::MemoryBlock& block, juce::Random& random, size_t from, size_t to, int flips)
        {
            auto* bytes = static_cast<juce::uint8*> (block.getData());
            for (int i = 0; i < flips && to > from; ++i)
                bytes[from + (size_t) random.nextInt ((int) (to - from))] ^= (juce::uint8) (1 << random.nextInt (8));
        }

        juce::MemoryBlock randomBytes (juce::Random& random, size_t length)
        {
            // Holds length random bytes, or none when length is zero.
            juce::MemoryBlock block (length);
            random.fillBitsRandomly (block.getData(), length);
            return block;
        }

        Damaged damage (const juce::MemoryBlock& component, int caseNumber)
        {
            // Seeding from the case number makes each case repeatable, both across workers and
            // when a case is rerun.
            juce::Random random (0x7e5a11 + 7919 * (juce::int64) caseNumber);
            const auto layout = layoutOf (component);
            // A private section and its leading zero word must fit in front of the size field.
            const auto sizeStillFits = [&layout] (juce::uint64 size) { return size <= layout.sizeField - 8; };

            // Every kind starts from a copy, so componentB stays intact for the cases that follow.
            Damaged damaged { component };
            auto& block = damaged.block;

            switch (caseNumber % kindCount)
            {
                case 0:
                    // Hits anything: the processor block, the zero word, the private section, the
                    // size or the marker.
                    flipBits (block, random, 0, layout.total, 1 + random.nextInt (16));
                    break;

                case 1:
                    // If the new size no longer fits, the wrapper must pass the whole block
                    // through. With a size field at 977, any size above 969 counts.
                    flipBits (block, random, layout.sizeField, layout.sizeField + 8, 1 + random.nextInt (3));
                    damaged.wholeBlockToProcessor = ! sizeStillFits (sizeFieldOf (block, layout.sizeField));
                    break;

                case 2:
                {
                    // Sizes on both sides of the fit boundary: inFront - 8 is the largest that
                    // fits, inFront - 7 the smallest that does not. Huge values would wrap if the
                    // size were subtracted unchecked.
                    const juce::uint64 inFront = layout.sizeField;
                    const juce::uint64 choices[] = {
                        0, 1, inFront - 8, inFront - 7, inFront, inFront + 1, layout.total,
                        juce::uint64 (1) << 32, juce::uint64 (1) << 63, std::numeric_limits<juce::uint64>::max(),
                        std::numeric_limits<juce::uint64>::max() - 7, (juce::uint64) random.nextInt64()
                    };
                    const auto size = choices[random.nextInt ((int) std::size (choices))];
                    // Written in host byte order, matching layoutOf.
                    std::memcpy (static_cast<char*> (block.getData()) + layout.sizeField, &size, 8);
                    damaged.wholeBlockToProcessor = ! sizeStillFits (size);
                    break;
                }

                case 3:
                    // Covers the zero word before the private section, the section itself, the
                    // size field and the marker.
                    flipBits (block, random, layout.privateStart - 8, layout.total, 1 + random.nextInt (8));
                    break;

                case 4:
                    // Keeps a random prefix shorter than the block, possibly empty.
                    block.setSize ((size_t) random.nextInt ((int) layout.total));
                    break;

                case 5:
                {
                    // The little-endian int32 at offset 4 is taken as the processor text's length.
                    // The choices sit around it, at signed extremes, and beyond the block.
                    const auto textLength = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
                    const int choices[] = { 0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                            textLength - 1, textLength + 1, (int) layout.total, random.nextInt() };
                    // swapIfBigEndian keeps the stored field little-endian on any host.
                    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) choices[random.nextInt ((int) std::size (choices))]);
                    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
                    break;
                }

                case 6:
                    switch (random.nextInt (3))
                    {
                        case 0:
                        {
                            const auto length = (size_t) (1 + random.nextInt (64));
                            // Start and length keep the overwritten run of 1 to 64 bytes inside
                            // the block.
                            const auto start = (size_t) random.nextInt ((int) (layout.total - length));
                            random.fillBitsRandomly (static_cast<char*> (block.getData()) + start, length);
                            break;
                        }
                        case 1:
                            // Replaces the whole block with up to twice its length of noise,
                            // possibly empty.
                            block = randomBytes (random, (size_t) random.nextInt (2 * (int) layout.total));
                            break;
                        default:
                            // Garbage that ends like a block with a private section.
                            block = randomBytes (random, (size_t) random.nextInt (2 * (int) layout.total));
                            // A reader that only checks the tail sees a marker here, but not a
                            // valid size or section in front of it.
                            block.append (wrapperMarker, std::strlen (wrapperMarker));
                            break;
                    }
                    break;

                default:
                {
                    // Removes or inserts 1 to 32 bytes at a random position, which shifts every
                    // later field.
                    const auto at = (size_t) random.nextInt ((int) layout.total);
                    if (random.nextBool())
                        block.removeSection (at, (size_t) (1 + random.nextInt (32)));
                    else
                    {
                        const auto count = (size_t) (1 + random.nextInt (32));
                        block.insert (randomBytes (random, count).getData(), count, at);
                    }
                    break;
                }
            }

            return damaged;
        }

        // Values follow the order of tovekParameterIds. A missing parameter reads as -1, which
        // runWorker rejects during setup.
        std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
        {
            std::vector<float> values;
            for (const auto* id : tovekParameterIds)
            {
                auto* parameter = findHostedParameter (instance, id);
                values.push_back (parameter != nullptr ? parameter->getValue() : -1.0f);
            }
            return values;
        }

        // Returns the ids whose values differ, comma-separated, or "none".
        std::string changedIds (const std::vector<float>& before, const std::vector<float>& after)
        {
            std::string ids;
            for (size_t i = 0; i < before.size(); ++i)
                if (! (before[i] == after[i]))
                    ids += std::string (ids.empty() ? "" : ", ") + tovekParameterIds[i];
            return ids.empty() ? "none" : ids;
        }

        using hostedState::save;

        // Without running the message loop: the cabinet file reload it may start
        // plays no part in what the fuzzing checks, and thousands of blocks go through.
        void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
        {
            instance.setStateInformation (state.getData(), (int) state.getSize());
        }

        // The saved state with every parameter set to a value of its own and
        // the cabinet path given. Raw values; the parameters snap them.
        juce::MemoryBlock stateWith (const juce::MemoryBlock& saved, bool other, const char* path)
        {
            // An empty result, returned when no processor XML is found, makes runWorker stop with
            // an error.
            auto xml = processorState::read (saved);
            if (xml == nullptr)
                return {};

            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            {
                const auto id = child->getStringAttribute ("id");
                // In A the cabinet switch is 1 and the other switches 0; B has the reverse, so
                // every switch differs between the states.
                const bool isSwitch = id == "brilliance" || id == "standby" || id == "tunerOn" || id == "cabinet";
                const bool isJack = id.startsWith ("jack");
                if (id == "outputTrim")
                    child->setAttribute ("value", other ? -7.25 : 3.5);
                else if (isSwitch)
                    child->setAttribute ("value", (id == "cabinet") == other ? 0.0 : 1.0);
                else if (isJack)
                    child->setAttribute ("value", other ? 2.0 : 1.0);
                else
                    child->setAttribute ("value", other ? 0.8125 : 0.1875);
            }

            // Each state gets its own path, which lets the cabinetIR read after a restore identify
            // the state.
            xml->setAttribute ("cabinetIR", path);
            return processorState::replaced (saved, *xml);
        }

        void report (const std::string& line)
        {
            // Flushing each line lets the parent see the "case" line even when the worker crashes
            // right after it.
            std::fputs ((line + "\n").c_str(), stdout);
            std::fflush (stdout);
        }
    }

    std::string kindOfCase (int caseNumber)
    {
        return kindNames[caseNumber % kindCount];
    }

    // Returns 2 on a setup failure, after an "error" line, and 0 once cases [first, end) have all
    // run.
    int runWorker (int first, int end, int crashAt)
    {
        juce::String error;
        auto instance = hosted::instantiate (hosted::bundleUnderTest(), 48000.0, 256, error);
        if (instance == nullptr)
        {
            report ("error loading the VST3 bundle failed: " + error.toStdString());
            return 2;
        }

        const auto fresh = save (*instance);
        const auto stateA = stateWith (fresh, false, pathOfStateA);
        const auto stateB = stateWith (fresh, true, pathOfStateB);
        if (stateA.isEmpty() || stateB.isEmpty())
        {
            report ("error the saved state holds no processor block");
            return 2;
        }

        // B is restored first so that its values and its exact component state can be captured
        // before A becomes the baseline.
        restore (*instance, stateB);
        const auto valuesB = parameterValues (*instance);
        // The component state exactly as the plug-in writes it, private section included.
        const auto componentB = processorState::componentState (save (*instance));
        restore (*instance, stateA);
        const auto valuesA = parameterValues (*instance);

        // Refusal is judged by value changes, so each parameter must exist and differ between A
        // and B.
        for (size_t i = 0; i < valuesA.size(); ++i)
            if (valuesA[i] == valuesB[i] || valuesA[i] < 0.0f)
            {
                report (std::string ("error the two states do not differ in ") + tovekParameterIds[i]);
                return 2;
            }

        for (int n = first; n < end; ++n)
        {
            const auto damaged = damage (componentB, n);
            report ("case " + std::to_string (n) + " " + kindOfCase (n));

            // Lets the accounting test crash a worker on purpose, after the "case" line, so the
            // crash is attributed to case n.
            if (n == crashAt)
                std::raise (SIGSEGV);

            // Resetting to A each case means earlier cases do not affect the comparison.
            restore (*instance, stateA);
            const auto before = parameterValues (*instance);
            // B's state is rebuilt with the damaged component block in place of its own.
            restore (*instance, processorState::withComponentState (stateB, damaged.block));
            const auto after = parameterValues (*instance);

            // The processor's tree, and with it the path, is replaced only when
            // the processor takes a block.
            auto xml = processorState::read (save (*instance));
            // A's path survives only when the processor took no block.
            const bool refused = xml != nullptr && xml->getStringAttribute ("cabinetIR") == pathOfStateA;

            // A refused block must leave every parameter exactly as A set it.
            if (refused && after != before)
                report ("wrong " + std::to_string (n) + " a refused block changed " + changedIds (before, after));

            // When the size cannot fit, the processor text is intact and must be accepted, giving
            // B's values exactly.
            if (damaged.wholeBlockToProcessor && (refused || after != valuesB))
                report ("wrong " + std::to_string (n) + " the whole block did not reach the processor intact; differing: "
                        + changedIds (valuesB, after));

            // The parent counts "refused", "accepted" and "whole" by searching for these words in
            // this line.
            report ("done " + std::to_string (n) + (refused ? " refused" : " accepted")
                    + (damaged.wholeBlockToProcessor ? " whole" : ""));

            // Lets the processor's reloads of the (missing) cabinet files run now and then.
            if (n % 64 == 0)
                hosted::runMessageLoopFor (1);
        }

        return 0;
    }
}
