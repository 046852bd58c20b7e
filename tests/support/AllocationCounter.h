#pragma once

// Counts heap calls (every form of operator new and delete, and the malloc
// family) made on the current thread while a ScopedHeapCounter is alive on
// it. Other threads are never counted and never disturbed, so JUCE's own
// threads may allocate freely meanwhile.
//
//     tovek::testing::ScopedHeapCounter counter;
//     stage.process (buffer, true);
//     counter.stop();
//     EXPECT_EQ (counter.allocations(), 0);
//
// Read the counts after stop(): test assertions themselves allocate.
//
// An executable that loads a plug-in with dlopen exports the malloc family
// (the linker's --export-dynamic-symbol), so that the plug-in's heap calls,
// its operator new included, come here too. TOVEK_TRACE_HEAP_CALLS in the
// environment prints the call stack of every counted call to stderr.

#include <cstddef>

namespace tovek::testing
{

struct HeapCounts
{
    long allocations = 0; // new, new[], malloc, calloc, realloc, the aligned forms
    long frees = 0;       // delete, delete[], free, and realloc giving a block back
    std::size_t largestBytes = 0; // the largest single request among the allocations
};

class ScopedHeapCounter
{
public:
    // Starts counting on this thread from zero. Counters nest: an inner one
    // counts alone until it stops, then the outer one resumes.
    ScopedHeapCounter() noexcept;
    ~ScopedHeapCounter();

    void stop() noexcept;

    long allocations() const noexcept { return counts.allocations; }
    long frees() const noexcept { return counts.frees; }
    std::size_t largestAllocation() const noexcept { return counts.largestBytes; }
    HeapCounts getCounts() const noexcept { return counts; }

    ScopedHeapCounter (const ScopedHeapCounter&) = delete;
    ScopedHeapCounter& operator= (const ScopedHeapCounter&) = delete;

private:
    HeapCounts counts;
    HeapCounts* previous = nullptr;
    bool counting = false;
};

} // namespace tovek::testing
