// The soak test's heap on glibc: aligned_alloc beside malloc, one free, and
// malloc_usable_size (also intercepted by AddressSanitizer) for either.
#include "heap_blocks.h"

#include <malloc.h>

#include <cstdlib>

namespace soak {

void* AllocateBlock(std::size_t size, std::size_t alignment) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    return alignment > alignof(std::max_align_t)
               ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
               : std::malloc(size);
}

void FreeBlock(void* block, std::size_t) {
    std::free(block);
}

std::size_t UsableSize(const void* block, std::size_t) {
    return malloc_usable_size(const_cast<void*>(block));
}

}  // namespace soak
