#pragma once

// Counts the heap calls (allocations and frees) that the current thread makes
// while a HeapCallCount is alive. The counting malloc family lives in this
// executable, so a plug-in loaded into it with dlopen allocates through it too.

struct HeapCalls
{
    long allocations = 0;
    long frees = 0;

    long total() const noexcept { return allocations + frees; }
};

class HeapCallCount
{
public:
    HeapCallCount() noexcept;
    ~HeapCallCount() noexcept;

    HeapCallCount (const HeapCallCount&) = delete;
    HeapCallCount& operator= (const HeapCallCount&) = delete;

    HeapCalls calls() const noexcept { return counted; }

private:
    HeapCalls counted;
    HeapCalls* previous;
};
