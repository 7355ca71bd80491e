/*
 * Routes the global new and delete through malloc and free, adding and subtracting a block's
 * usable size in the calling thread's counters.
 */
#include "heap_count.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace korv_bench {

thread_local HeapCount heap;

}  // namespace korv_bench

namespace {

using korv_bench::heap;

void* counted_allocation(std::size_t size) {
    // malloc(0) may return null, which the check below would take for exhaustion.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t usable = malloc_usable_size(memory);
    heap.allocated += usable;
    heap.live += usable;
    heap.peak = std::max(heap.peak, heap.live);
    return memory;
}

void counted_free(void* memory) noexcept {
    if (memory != nullptr) {
        // Measured before the free, while the block is still valid, and charged to the freeing
        // thread, whichever thread allocated it.
        heap.live -= malloc_usable_size(memory);
        std::free(memory);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
void operator delete(void* memory) noexcept {
    counted_free(memory);
}
void operator delete[](void* memory) noexcept {
    counted_free(memory);
}
// The size argument is the requested one, possibly smaller than the usable size counted at
// allocation, so it goes unused.
void operator delete(void* memory, std::size_t /*size*/) noexcept {
    counted_free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    counted_free(memory);
}
