// Fuzz target: the state block restore. The input is a block, as a host
// hands it to setStateInformation, followed by an impulse file that the
// block's text may name (StateBlockInput.h); the message loop then runs
// until the cabinet reload that the restore triggers has read the file.

#include "FuzzSupport.h"
#include "StateBlockInput.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tovek::fuzzing::startJuce();

    static const auto processor = tovek::fuzzing::createPreparedProcessor (48000.0, 512);

    auto [block, impulseBytes] = tovek::fuzzing::splitStateAndImpulse (data, size);
    const auto impulse = tovek::fuzzing::writeInputFile (
        "impulse", reinterpret_cast<const std::uint8_t*> (impulseBytes.data()), impulseBytes.size());
    block = tovek::fuzzing::withImpulsePath (block, impulse.getFullPathName().toStdString());

    processor->setStateInformation (block.data(), (int) block.size());
    tovek::fuzzing::dispatchPendingMessages();

    impulse.deleteFile();
    return 0;
}
