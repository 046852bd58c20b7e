// Fuzz target: the cabinet's impulse-file loader, every format. The input is
// the file, named as a user's file holding those bytes would be (its
// extension follows its magic), loaded as "LOAD IR..." loads it; the block
// processed after it hands an accepted response to the convolution engine.

#include "FuzzSupport.h"

#include "CabinetConvolution.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    constexpr int blockSize = 64;
    tovek::fuzzing::startJuce();

    static tovek::CabinetConvolution& cabinet = [] () -> tovek::CabinetConvolution& {
        static tovek::CabinetConvolution prepared;
        prepared.prepare (48000.0, blockSize);
        return prepared;
    }();

    const auto file = tovek::fuzzing::writeInputFile ("impulse", data, size);
    cabinet.loadImpulseFile (file);
    file.deleteFile();

    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    cabinet.process (block, true);
    return 0;
}
