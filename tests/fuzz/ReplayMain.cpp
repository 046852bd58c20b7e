// Runs every file of the given folders through one fuzz target's entry
// point, as the fuzzer would, each in a child process bounded in time and
// memory: a file that crashes, hangs or floods the target fails the run and
// is named, and the files after it still run. A folder that does not exist
// is passed over (a target need not have past findings), but a run that
// finds no file at all fails: its corpus is missing.
// Usage: fuzz_replay_<target> FOLDER...

#include "FuzzSupport.h"
#include "TimeBoundChild.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace
{
// Twice the fuzzer's bound on one input, for a slower machine.
constexpr std::chrono::seconds timeBound { 10 };
// The fuzzer's bound on the memory of one input.
constexpr rlim_t memoryBound = rlim_t { 2048 } << 20;

std::vector<std::filesystem::path> filesIn (const std::vector<std::filesystem::path>& folders)
{
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders)
    {
        if (! std::filesystem::is_directory (folder))
            continue;
        std::vector<std::filesystem::path> here;
        for (const auto& entry : std::filesystem::directory_iterator (folder))
            if (entry.is_regular_file())
                here.push_back (entry.path());
        std::sort (here.begin(), here.end());
        files.insert (files.end(), here.begin(), here.end());
    }
    return files;
}

std::string bytesOf (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

int main (int argc, char* argv[])
{
    const std::vector<std::filesystem::path> folders (argv + 1, argv + argc);
    const auto files = filesIn (folders);
    if (files.empty())
    {
        std::cerr << "no input files in the folders given\n";
        return 1;
    }

    // The children's files, those of a child that crashed too, go into one
    // folder that the run removes.
    const auto scratch = std::filesystem::temp_directory_path() / ("tovek-replay-" + std::to_string (::getpid()));
    std::filesystem::create_directories (scratch);
    ::setenv ("TMPDIR", scratch.c_str(), 1);

    int failures = 0;
    for (const auto& file : files)
    {
        const auto bytes = bytesOf (file);
        // JUCE starts in the child alone: its threads would not survive a fork.
        const auto answer = tovek::testing::runInChildWithin (timeBound, [&bytes] {
            const rlimit bound { memoryBound, memoryBound };
            ::setrlimit (RLIMIT_DATA, &bound);
            LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
            return std::string ("done");
        });

        const bool passed = answer.has_value() && *answer == "done";
        std::cout << (passed ? "passed  " : "FAILED  ") << file.string()
                  << (passed ? "" : " (crashed, or ran over 10 s or 2 GB)") << std::endl;
        failures += passed ? 0 : 1;
    }

    std::filesystem::remove_all (scratch);
    std::cout << files.size() - (size_t) failures << " of " << files.size() << " inputs passed" << std::endl;
    return failures == 0 ? 0 : 1;
}
