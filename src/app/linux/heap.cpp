// The heap on Linux. Start-up spends much of its time on the first touch of
// fresh memory: each 4 KiB page of the frame, the title picture and their
// copies costs a page fault, and faults are dear, above all in virtual
// machines. So big blocks come from the main heap instead of a mapping of
// their own each, the heap is grown once by a reserve that is kept rather than
// given back, and the reserve is marked for transparent huge pages, which
// arrive 2 MiB at a time. Nothing else changes; where the system declines a
// step, the heap just works as before.
#include "app/linux/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace orvenhal {
namespace {

constexpr std::size_t kReserve = std::size_t{32} << 20;  // glibc's largest mapping threshold
constexpr std::size_t kBlock = kReserve / 2;  // below the threshold: from the heap
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void PrepareHeap() {
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReserve)) == 0) return;
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kReserve));
  // A block the heap cannot hold yet makes it grow by the block and the pad.
  // Freed, the block rejoins the heap's free top, where the next big blocks
  // are cut from; only the block's own pages, which are ours, are marked.
  void* block = std::malloc(kBlock);
  if (block == nullptr) return;
  const auto from = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (from + kBlock) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  std::free(block);
}

}  // namespace orvenhal
