#pragma once

// A bound on the memory a test's child process may take, as on a machine
// short of memory: an allocation beyond it fails instead of flooding the
// machine that runs the suite.

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace tovek::testing
{

// The address space this process holds now, in bytes.
inline rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE);
}

// Holds this process's address space to what it has now and `more` bytes.
inline void limitAddressSpace (rlim_t more)
{
    const rlimit limit { addressSpaceInUse() + more, RLIM_INFINITY };
    ::setrlimit (RLIMIT_AS, &limit);
}

} // namespace tovek::testing
