#pragma once

// The bits of the C library's mathematical functions that the model's results
// depend on. glibc picks an FMA or an SSE2 version of several of them at run
// time, by processor, and the two round a small share of arguments
// differently; a stored result can hold to the bit only where each function
// gives the bits it gave when the result was made.

#include <cstdint>
#include <string>
#include <vector>

namespace tovek
{

struct FunctionDigest
{
    std::string name;
    uint64_t digest;
};

// For exp, log, log1p, expm1, pow and sin: a digest of the results over
// several thousand arguments across the ranges the model and its test
// scenarios call them in.
std::vector<FunctionDigest> mathsFingerprint();

// FNV-1a over bytes, continued from digest.
uint64_t digestBytes (const void* bytes, std::size_t count, uint64_t digest = 14695981039346656037ull);

} // namespace tovek
