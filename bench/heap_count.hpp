#pragma once

// Heap use of the calling thread, counted by the global operator new and
// delete that heap_count.cpp replaces: link that file into a benchmark to
// measure what a call allocates and its peak.

#include <cstdint>

namespace korv_bench {

struct HeapCount {
    std::uint64_t allocated = 0;  // bytes ever allocated
    std::uint64_t live = 0;
    std::uint64_t peak = 0;
};

extern thread_local HeapCount heap;

}  // namespace korv_bench
