// The C library's heap under the soak test's counting operator new and delete
// (heap_counter.cpp): allocation, release and a block's usable size, which
// each system asks for in its own way. One file per system (linux/, windows/),
// chosen by CMake.
#pragma once

#include <cstddef>

namespace soak {

// A block of at least `size` bytes (size > 0) aligned to `alignment` (0 or a
// power of two; up to alignof(std::max_align_t) the C library's malloc);
// nullptr when the heap is exhausted.
void* AllocateBlock(std::size_t size, std::size_t alignment);
// Releases a block of AllocateBlock, given the same alignment.
void FreeBlock(void* block, std::size_t alignment);
// The usable size of a live block of AllocateBlock, given the same alignment.
std::size_t UsableSize(const void* block, std::size_t alignment);

}  // namespace soak
