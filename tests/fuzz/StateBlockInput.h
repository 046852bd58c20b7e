#pragma once

// The state block target's input: a state block as a host hands it over
// (magic, text length, text), followed by the bytes of an impulse file. The
// file is written beside the target's other files, and every occurrence of
// the placeholder in the block's text becomes that file's full path, so a
// block whose cabinetIR names it makes the restore's reload read the file.
// The block's declared length grows with each replaced occurrence inside
// it, so a block that was whole stays whole.

#include <cstdint>
#include <string>
#include <utility>

namespace tovek::fuzzing
{

inline constexpr char impulsePathPlaceholder[] = "TOVEK-FUZZ-IMPULSE";

// The block (as many bytes as its header declares, or all when it declares
// more or less than there are) and the file's bytes after it.
inline std::pair<std::string, std::string> splitStateAndImpulse (const std::uint8_t* data, size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);
    if (size < 8)
        return { input, {} };

    const auto declared = (std::int32_t) ((std::uint32_t) data[4] | (std::uint32_t) data[5] << 8
                                          | (std::uint32_t) data[6] << 16 | (std::uint32_t) data[7] << 24);
    if (declared <= 0 || (size_t) declared > size - 8)
        return { input, {} };

    const auto blockSize = 8 + (size_t) declared;
    return { input.substr (0, blockSize), input.substr (blockSize) };
}

// The block with the placeholder replaced by the path.
inline std::string withImpulsePath (std::string block, const std::string& path)
{
    const std::string placeholder (impulsePathPlaceholder);
    std::uint32_t declared = 0;
    if (block.size() >= 8)
        for (int i = 0; i < 4; ++i)
            declared |= (std::uint32_t) (std::uint8_t) block[(size_t) (4 + i)] << (8 * i);

    for (auto at = block.find (placeholder, 8); at != std::string::npos; at = block.find (placeholder, at + path.size()))
    {
        if (at + placeholder.size() <= 8 + (size_t) declared)
            declared += (std::uint32_t) (path.size() - placeholder.size());
        block.replace (at, placeholder.size(), path);
    }

    if (block.size() >= 8)
        for (int i = 0; i < 4; ++i)
            block[(size_t) (4 + i)] = (char) (declared >> (8 * i));
    return block;
}

} // namespace tovek::fuzzing
