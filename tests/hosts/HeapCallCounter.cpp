/*
 * Replaces this executable's C allocation functions with versions that forward to glibc's internal
 * entry points. When the calling thread has a live HeapCallCount, each call also adds one to that
 * counter's allocations or frees. Each thread keeps a pointer to its innermost live counter.
 * Constructing a HeapCallCount points it at the new tallies, and destroying one restores the
 * previous pointer, so counters nest and must end in reverse order of creation. Setting an
 * environment variable makes each counted call also dump a backtrace to stderr.
 */
#include "HeapCallCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

// glibc's own entry points; the definitions below forward to them.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void  __libc_free (void*);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
    // Initial-exec TLS of the executable: reading it never allocates.
    thread_local HeapCalls* activeCount = nullptr;
    // Set while a backtrace is being printed. backtrace and backtrace_symbols_fd may reach malloc
    // themselves, and this flag keeps those nested calls from starting another trace; they are
    // still counted.
    thread_local bool tracing = false;

    // With TOVEK_TRACE_HEAP_CALLS set, each counted call prints its call stack
    // to stderr, to find out where an audio-thread allocation comes from.
    void traceIfAsked() noexcept
    {
        // Read once, on the first counted call, so later changes to the environment have no
        // effect.
        static const bool asked = std::getenv ("TOVEK_TRACE_HEAP_CALLS") != nullptr;

        if (! asked || tracing)
            return;

        tracing = true;
        void* frames[40];
        // Keeps at most 40 frames; descriptor 2 is stderr, and writing straight to it avoids
        // backtrace_symbols, which allocates.
        const auto depth = backtrace (frames, 40);
        backtrace_symbols_fd (frames, depth, 2);
        static const char separator[] = "----\n";
        [[maybe_unused]] const auto written = write (2, separator, sizeof (separator) - 1);
        tracing = false;
    }

    void noteAllocation() noexcept
    {
        if (auto* count = activeCount)
        {
            ++count->allocations;
            traceIfAsked();
        }
    }

    void noteFree (void* pointer) noexcept
    {
        // Freeing null is not counted, so a free(nullptr) does not unbalance allocations against
        // frees.
        if (pointer != nullptr)
            if (auto* count = activeCount)
            {
                ++count->frees;
                traceIfAsked();
            }
    }

    // Clearing the lowest set bit leaves zero only for powers of two: 8 gives 8 & 7 = 0, but 12
    // gives 12 & 11 = 8. Zero is rejected explicitly.
    bool isPowerOfTwo (std::size_t value) noexcept { return value != 0 && (value & (value - 1)) == 0; }
}

// Only the innermost counter of a thread is incremented; outer counters miss the calls made while
// an inner one lives.
HeapCallCount::HeapCallCount() noexcept : previous (activeCount)
{
    activeCount = &counted;
}

HeapCallCount::~HeapCallCount() noexcept
{
    activeCount = previous;
}

// operator new and delete of libstdc++ end in these, so C++ allocations count too.
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void free (void* pointer)
    {
        noteFree (pointer);
        __libc_free (pointer);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // Counted as one allocation whatever realloc does, including growing, shrinking or a null
        // pointer.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Invalid alignments fail before counting, so they leave the tally unchanged. With 8-byte
        // pointers, 16 passes, while 4 fails on the multiple test and 24 fails as not a power of
        // two.
        if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
            return EINVAL;

        noteAllocation();
        auto* pointer = __libc_memalign (alignment, size);

        // A failed allocation has already been counted; result is left untouched on failure.
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (4096, size);
    }
}
