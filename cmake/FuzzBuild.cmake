# The fuzz build (TOVEK_FUZZ=ON; scripts/fuzz.sh configures it in
# build-fuzz/): the circuit, JUCE's modules, the plug-in's shared code and the
# fuzz targets, compiled by clang with AddressSanitizer, UndefinedBehavior-
# Sanitizer and libFuzzer's coverage. Everything is instrumented for coverage
# (-fsanitize=fuzzer-no-link); the targets alone link libFuzzer, whose main
# runs them. Undefined behaviour ends the run like a crash, so the fuzzer
# keeps the input that led to it.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang and its libFuzzer: configure with "
                        "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

# Neither Debug nor Release: JUCE's recommended flags add an optimisation
# level only to those two, and NDEBUG keeps JUCE's assertions, which stop the
# process in a debugger's way, out of the fuzzed code.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-g -O1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-g -O1 -DNDEBUG" CACHE STRING "" FORCE)

# Left shifts of negative values are left alone: JUCE's readers shift every
# negative sample so, and C++20 defines them as the multiplication that every
# compiler makes of them.
add_compile_options(-fsanitize=address,undefined -fno-sanitize=shift-base -fno-sanitize-recover=undefined
                    -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
