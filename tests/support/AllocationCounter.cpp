/*
 * Replaces every malloc-family function and every replaceable operator new and delete with
 * wrappers that count calls and then forward to glibc's own entry points. Counts go to the
 * HeapCounts of the ScopedHeapCounter most recently started on the calling thread, so allocations
 * on other threads are never counted and nothing is counted while none is active. Counters nest:
 * each saves the pointer it replaces and restores it when stopped, so they must stop in the
 * reverse order of their starts. Setting TOVEK_TRACE_HEAP_CALLS also prints a call stack for each
 * counted call.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <execinfo.h>
#include <new>
#include <unistd.h>

// glibc's own allocator entry points: the replacements below forward to
// them, so nothing here recurses into itself and every block stays one that
// glibc's free and malloc_usable_size understand.
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* block, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void* __libc_valloc (std::size_t size);
void* __libc_pvalloc (std::size_t size);
void __libc_free (void* block);
}

namespace
{
// Constant-initialised and trivial, so reading it inside malloc needs no
// thread-local constructor (which could itself allocate).
thread_local tovek::testing::HeapCounts* activeCounts = nullptr;

// Set only while a trace is being printed, so that allocations made by backtrace count but start
// no second, recursive trace.
thread_local bool tracing = false;

// With TOVEK_TRACE_HEAP_CALLS set, each counted call prints its call stack to
// stderr, to find out where an allocation on the audio thread comes from.
// The first backtrace loads the unwinder, which allocates: that call, made
// while tracing, is counted but not traced again.
void traceIfAsked() noexcept
{
    // Read once, on the first counted call; later counted calls only test the cached flag.
    static const bool asked = std::getenv ("TOVEK_TRACE_HEAP_CALLS") != nullptr;

    if (! asked || tracing)
        return;

    tracing = true;
    void* frames[40];
    // Capped at 40 frames, held in a stack array so this part needs no heap.
    const auto depth = backtrace (frames, 40);
    // File descriptor 2 is stderr; backtrace_symbols_fd writes the names straight out instead of
    // returning a malloc'd array as backtrace_symbols does.
    backtrace_symbols_fd (frames, depth, 2);
    static const char separator[] = "----\n";
    // The result is ignored on purpose; the attribute only quiets the unused-result warning.
    [[maybe_unused]] const auto written = write (2, separator, sizeof (separator) - 1);
    tracing = false;
}

// Counts the bytes asked for, not the usable size of the block; largestBytes keeps the running
// maximum, so requests of 16, 64 and then 8 bytes leave 3 allocations and 64.
inline void countAllocation (std::size_t bytes) noexcept
{
    if (auto* counts = activeCounts)
    {
        ++counts->allocations;
        counts->largestBytes = bytes > counts->largestBytes ? bytes : counts->largestBytes;
        traceIfAsked();
    }
}

inline void countFree (void* block) noexcept
{
    // Freeing a null pointer does nothing, so it is not counted either.
    if (block != nullptr)
        if (auto* counts = activeCounts)
        {
            ++counts->frees;
            traceIfAsked();
        }
}

// Size 0 becomes 1 so that operator new still gets a distinct non-null block. On failure it calls
// the installed new handler and tries again, throwing bad_alloc only once no handler is left;
// alignment 0 means plain malloc.
void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (size == 0)
        size = 1;

    for (;;)
    {
        void* block = alignment == 0 ? __libc_malloc (size) : __libc_memalign (alignment, size);

        if (block != nullptr)
            return block;

        auto handler = std::get_new_handler();

        if (handler == nullptr)
            throw std::bad_alloc();

        handler();
    }
}

// Serves the nothrow forms: catch (...) also takes anything a new handler throws, so these always
// return null instead of throwing.
void* allocateOrNull (std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return allocateOrThrow (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

namespace tovek::testing
{

// Keeps the pointer it replaces, so an enclosing counter on this thread is restored afterwards
// instead of being lost.
ScopedHeapCounter::ScopedHeapCounter() noexcept
    : previous (activeCounts), counting (true)
{
    activeCounts = &counts;
}

ScopedHeapCounter::~ScopedHeapCounter()
{
    stop();
}

// The counting flag makes a second stop, such as the destructor after an explicit stop, leave the
// restored pointer alone.
void ScopedHeapCounter::stop() noexcept
{
    if (! counting)
        return;

    counting = false;
    activeCounts = previous;
}

} // namespace tovek::testing

//==============================================================================
// The malloc family.
extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation (count * size);
    return __libc_calloc (count, size);
}

// realloc on null acts as malloc and with size 0 frees the block, so each case is counted as the
// call it acts as. Resizing a 32-byte block to 100 adds one allocation, one free and a largest
// size of at least 100.
void* realloc (void* block, std::size_t size)
{
    if (block == nullptr)
        countAllocation (size);
    else if (size == 0)
        countFree (block);
    else
    {
        // A resize may move the block: count it as the allocation it can be.
        countAllocation (size);
        countFree (block);
    }

    return __libc_realloc (block, size);
}

void free (void* block)
{
    countFree (block);
    __libc_free (block);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation (size);
    // Forwarded to glibc's memalign, so the block can be released by the free below.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // Only powers of two of at least pointer size are taken; 24 gives 24 & 23 = 16, so EINVAL is
    // returned, nothing is counted and *result is left untouched.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    countAllocation (size);
    void* block = __libc_memalign (alignment, size);

    if (block == nullptr)
        return ENOMEM;

    *result = block;
    return 0;
}

void* valloc (std::size_t size)
{
    countAllocation (size);
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size)
{
    countAllocation (size);
    return __libc_pvalloc (size);
}
}

//==============================================================================
// Every replaceable form of operator new and delete.
void* operator new (std::size_t size)
{
    // Counted once, before the retry loop, so a call that runs the new handler still adds a single
    // allocation.
    countAllocation (size);
    return allocateOrThrow (size, 0);
}

void* operator new[] (std::size_t size)
{
    countAllocation (size);
    return allocateOrThrow (size, 0);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation (size);
    return allocateOrNull (size, 0);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation (size);
    return allocateOrNull (size, 0);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    countAllocation (size);
    return allocateOrThrow (size, static_cast<std::size_t> (alignment));
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    countAllocation (size);
    return allocateOrThrow (size, static_cast<std::size_t> (alignment));
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation (size);
    return allocateOrNull (size, static_cast<std::size_t> (alignment));
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation (size);
    return allocateOrNull (size, static_cast<std::size_t> (alignment));
}

// Every delete form ends in __libc_free; the size and alignment arguments go unused, since the
// blocks from both malloc and memalign can be released by glibc's free.
void operator delete (void* block) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block) noexcept { countFree (block); __libc_free (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { countFree (block); __libc_free (block); }
void operator delete (void* block, std::size_t) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block, std::size_t) noexcept { countFree (block); __libc_free (block); }
void operator delete (void* block, std::align_val_t) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { countFree (block); __libc_free (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { countFree (block); __libc_free (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { countFree (block); __libc_free (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { countFree (block); __libc_free (block); }
