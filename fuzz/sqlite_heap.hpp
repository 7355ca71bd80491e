#pragma once

// SQLite's heap in the saved-profile targets. Every input opens its file
// afresh, and opening parses the schema in thousands of small allocations:
// through the address sanitizer's allocator (a stack trace each, a
// quarantine of fresh memory) they cost more than everything else an input
// does. Here SQLite takes blocks from free lists by size class instead, and
// the sanitizer still watches them: a block's bytes past its requested size,
// and a freed block's (its header excepted), stay poisoned, so that the library reading past a
// value SQLite handed out, or after SQLite freed it, is still reported.
// SQLite's lookaside slabs are off, so that each small object is a block.

#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korv_fuzz::sqlite_heap {

// Each block is a header of 16 bytes and then its bytes; classes are powers
// of two from 16 bytes. The header holds the block's class and, while in
// use, its requested size, while free, the next free block of its class.
constexpr std::size_t header_size = 16;
constexpr int classes = 40;

struct Header {
    std::size_t size_class;
    union {
        std::size_t requested;
        Header* next_free;
    };
};
static_assert(sizeof(Header) == header_size);

inline Header* free_blocks[classes] = {};

inline int size_class_of(std::size_t size) {
    return std::max(4, static_cast<int>(std::bit_width(size > 1 ? size - 1 : 1)));
}

inline Header* header_of(void* block) { return static_cast<Header*>(block) - 1; }

inline void* allocate(int size) {
    if (size <= 0) {
        return nullptr;
    }
    const auto requested = static_cast<std::size_t>(size);
    const int size_class = size_class_of(requested);
    const std::size_t capacity = std::size_t{1} << size_class;
    Header* header = free_blocks[size_class];
    if (header == nullptr) {
        header = static_cast<Header*>(std::malloc(header_size + capacity));
        if (header == nullptr) {
            return nullptr;
        }
        __lsan_ignore_object(header);  // the pool's, kept for reuse: no leak
        header->size_class = static_cast<std::size_t>(size_class);
    } else {
        free_blocks[size_class] = header->next_free;
    }
    header->requested = requested;
    char* bytes = reinterpret_cast<char*>(header + 1);
    ASAN_UNPOISON_MEMORY_REGION(bytes, requested);
    ASAN_POISON_MEMORY_REGION(bytes + requested, capacity - requested);
    return bytes;
}

inline int requested_size(void* block) { return static_cast<int>(header_of(block)->requested); }

inline void release(void* block) {
    if (block == nullptr) {
        return;
    }
    Header* header = header_of(block);
    ASAN_POISON_MEMORY_REGION(block, std::size_t{1} << header->size_class);
    header->next_free = free_blocks[header->size_class];
    free_blocks[header->size_class] = header;
}

inline void* reallocate(void* block, int size) {
    if (block == nullptr) {
        return allocate(size);
    }
    void* moved = allocate(size);
    if (moved != nullptr) {
        std::memcpy(moved, block, static_cast<std::size_t>(std::min(size, requested_size(block))));
        release(block);
    }
    return moved;
}

inline int round_up(int size) { return (size + 7) & ~7; }
inline int init(void*) { return SQLITE_OK; }
inline void shutdown(void*) {}

// Set before SQLite's first use (a static initializer of each target).
inline const bool installed = [] {
    static const sqlite3_mem_methods methods{.xMalloc = allocate,
                                             .xFree = release,
                                             .xRealloc = reallocate,
                                             .xSize = requested_size,
                                             .xRoundup = round_up,
                                             .xInit = init,
                                             .xShutdown = shutdown,
                                             .pAppData = nullptr};
    // Without memory statistics SQLite asks no block its size on every
    // allocation and free.
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) {
        std::abort();
    }
    // One process alone reads its own scratch file: SQLite's file locks
    // (several system calls per read) guard nothing here.
    sqlite3_vfs* unlocked = sqlite3_vfs_find("unix-none");
    if (unlocked == nullptr || sqlite3_vfs_register(unlocked, 1) != SQLITE_OK) {
        std::abort();
    }
    return true;
}();

}  // namespace korv_fuzz::sqlite_heap
