// The soak test's heap on Windows. malloc's blocks report their size through
// _msize; the C runtime here has no size query for its aligned blocks, so an
// over-aligned block is carved out of a malloc block, with the address of
// that block kept just before it, and its usable size is what lies between
// its start and the end of the malloc block.
#include "heap_blocks.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace soak {

namespace {

bool OverAligned(std::size_t alignment) {
    return alignment > alignof(std::max_align_t);
}

void*& OuterBlock(const void* block) {
    return static_cast<void**>(const_cast<void*>(block))[-1];
}

}  // namespace

void* AllocateBlock(std::size_t size, std::size_t alignment) {
    if (!OverAligned(alignment)) return std::malloc(size);
    void* outer = std::malloc(size + alignment + sizeof(void*));
    if (outer == nullptr) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(outer) + sizeof(void*);
    void* block = reinterpret_cast<void*>((first + alignment - 1) / alignment * alignment);
    OuterBlock(block) = outer;
    return block;
}

void FreeBlock(void* block, std::size_t alignment) {
    std::free(OverAligned(alignment) && block != nullptr ? OuterBlock(block) : block);
}

std::size_t UsableSize(const void* block, std::size_t alignment) {
    if (!OverAligned(alignment)) return _msize(const_cast<void*>(block));
    void* outer = OuterBlock(block);
    return _msize(outer) -
           static_cast<std::size_t>(static_cast<const char*>(block) - static_cast<char*>(outer));
}

}  // namespace soak
