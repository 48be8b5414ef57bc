// Replacement global operator new/delete that keep a count of live blocks and
// bytes. Sizes come from malloc_usable_size, taken the same way at allocation
// and release, so the books balance whatever the allocator rounds to (and
// under AddressSanitizer, which intercepts malloc, too).
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_blocks{0};
std::atomic<long long> g_bytes{0};
// Of those, the blocks allocated with an alignment beyond max_align_t.
std::atomic<long long> g_aligned_blocks{0};
std::atomic<long long> g_aligned_bytes{0};

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (size == 0) size = 1;
    // aligned_alloc wants a size that is a multiple of the alignment.
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    const auto usable = static_cast<long long>(malloc_usable_size(block));
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(usable, std::memory_order_relaxed);
    if (alignment != 0) {
        g_aligned_blocks.fetch_add(1, std::memory_order_relaxed);
        g_aligned_bytes.fetch_add(usable, std::memory_order_relaxed);
    }
    return block;
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    g_blocks.fetch_sub(1, std::memory_order_relaxed);
    g_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

void ReleaseAligned(void* block) noexcept {
    if (block == nullptr) return;
    g_aligned_blocks.fetch_sub(1, std::memory_order_relaxed);
    g_aligned_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    Release(block);
}

}  // namespace

namespace soak {

HeapCount LiveHeap() {
    return {g_blocks.load(std::memory_order_relaxed), g_bytes.load(std::memory_order_relaxed)};
}

HeapCount AlignedHeap() {
    return {g_aligned_blocks.load(std::memory_order_relaxed), g_aligned_bytes.load(std::memory_order_relaxed)};
}

std::size_t BlockSize(const void* block) {
    return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

}  // namespace soak

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
