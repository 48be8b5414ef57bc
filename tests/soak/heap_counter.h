// Counts the program's live heap blocks and bytes. The soak test links
// heap_counter.cpp, which replaces the global operator new and delete, so every
// allocation the game makes (objects, control blocks, list storage) is seen.
#pragma once

#include <cstddef>

namespace soak {

struct HeapCount {
    long long blocks = 0;  // live allocations
    long long bytes = 0;   // their usable sizes
};

HeapCount LiveHeap();
// Usable size of a live block, as the counter books it; 0 for null.
std::size_t BlockSize(const void* block);

}  // namespace soak
