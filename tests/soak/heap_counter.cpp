// Replacement global operator new/delete that keep a count of live blocks and
// bytes. Sizes are the C library's usable sizes (heap_blocks.h), taken the
// same way at allocation and release, so the books balance whatever the
// allocator rounds to (and under AddressSanitizer, which intercepts malloc, too).
#include "heap_counter.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "heap_blocks.h"

namespace {

// Each operator new below ends in Allocate and each operator delete in Release; these two move the
// shared counters that LiveHeap reads. The alignment is not stored with the counts: aligned forms
// pass it along and plain forms leave it 0, so a block must be released through a form matching
// the one that made it. Both counters are constant-initialized, so allocations during static
// initialization are counted too.
std::atomic<long long> g_blocks{0};
std::atomic<long long> g_bytes{0};

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    // AllocateBlock needs size > 0, and new of zero bytes must still yield a non-null pointer, so
    // it counts as one block.
    if (size == 0) size = 1;
    void* block = soak::AllocateBlock(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    const auto usable = static_cast<long long>(soak::UsableSize(block, alignment));
    // Relaxed order is enough: the counters guard no other data, and atomicity alone keeps the
    // totals exact across threads.
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(usable, std::memory_order_relaxed);
    return block;
}

void Release(void* block, std::size_t alignment = 0) noexcept {
    if (block == nullptr) return;
    // Measured before FreeBlock, since only a live block has a usable size.
    const auto usable = static_cast<long long>(soak::UsableSize(block, alignment));
    g_blocks.fetch_sub(1, std::memory_order_relaxed);
    g_bytes.fetch_sub(usable, std::memory_order_relaxed);
    soak::FreeBlock(block, alignment);
}

void ReleaseAligned(void* block, std::align_val_t alignment) noexcept {
    Release(block, static_cast<std::size_t>(alignment));
}

}  // namespace

namespace soak {

// Two separate loads: the pair is consistent only while no other thread allocates or releases.
HeapCount LiveHeap() {
    return {g_blocks.load(std::memory_order_relaxed), g_bytes.load(std::memory_order_relaxed)};
}

// Alignment 0 limits this to blocks from the plain forms.
std::size_t BlockSize(const void* block) {
    return block == nullptr ? 0 : UsableSize(block, 0);
}

}  // namespace soak

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Allocate reports exhaustion by throwing, which would terminate the program if it left a
    // noexcept function.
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
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
// The size argument is the requested one, so it is ignored in favour of the usable size booked.
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
    ReleaseAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
    ReleaseAligned(block, alignment);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
    ReleaseAligned(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
    ReleaseAligned(block, alignment);
}
