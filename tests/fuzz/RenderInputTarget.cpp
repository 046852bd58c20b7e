// Fuzz target: the offline host's input. The input is the file that
// tovek_render is asked to render (named by its magic, as for the loader),
// run through the host's own main with the command line a user would type,
// "tovek_render in.wav out.wav": the same code reads, checks, renders and
// writes it. What the host prints is dropped; its status is its answer.

#include "FuzzSupport.h"

#include <iostream>

// tools/OfflineHost.cpp, compiled for the targets with its main so renamed.
int tovek_render_main (int argc, char* argv[]);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    tovek::fuzzing::startJuce();

    const auto input = tovek::fuzzing::writeInputFile ("input", data, size);
    const auto output = tovek::fuzzing::workFolder().getChildFile ("output.wav");

    std::string program ("tovek_render"), in (input.getFullPathName().toStdString()),
        out (output.getFullPathName().toStdString());
    char* arguments[] { program.data(), in.data(), out.data(), nullptr };

    auto* const printed = std::cout.rdbuf (nullptr);
    auto* const complaints = std::cerr.rdbuf (nullptr);
    tovek_render_main (3, arguments);
    std::cout.rdbuf (printed);
    std::cerr.rdbuf (complaints);
    std::cout.clear();
    std::cerr.clear();

    input.deleteFile();
    output.deleteFile();
    return 0;
}
