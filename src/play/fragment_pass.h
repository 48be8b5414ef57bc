// The chain test of the play frame's fragment pass, made fast: the targets'
// centres are mirrored in flat arrays, in Enemy_List order, and tested several
// at a time with vector instructions. The answer is the plain walk's, bit for
// bit: the same squared distance in double precision (never a fused
// multiply-add), the first hit in list order, a bound met exactly a hit, NaN never.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "play/objects.h"

// The instruction sets the chain test can run on.
enum class ReachKernel { kScalar, kSse2, kAvx2, kAvx512 };

// True when this machine can run `kernel`; kScalar always can.
bool IsReachKernelSupported(ReachKernel kernel);
// The fastest kernel this machine supports, asked of the CPU once.
ReachKernel BestReachKernel();
// "scalar", "sse2", "avx2" or "avx512".
const char* ReachKernelName(ReachKernel kernel);

// A copy of the targets' centres in list order. The play frame fills it before
// the fragment pass and mirrors each erase, so FindFirstWithin answers as a
// walk over Enemy_List would while targets are only erased, never moved or added.
class EnemyCentres {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Tests with the fastest kernel this machine supports.
    EnemyCentres();
    // Tests with `kernel`, which must be supported here.
    explicit EnemyCentres(ReachKernel kernel);

    // Copies the centres of `list`, in order; storage is kept for the next frame.
    void Assign(const std::vector<std::shared_ptr<Object_Enemy>>& list);
    // Drops centre j and moves the later ones down one place, as erasing
    // element j of the list does.
    void Erase(std::size_t j);
    // Index of the first centre whose squared distance to (x, y) is at most
    // reach2, or kNone.
    std::size_t FindFirstWithin(double x, double y, double reach2) const;

    std::size_t size() const { return count_; }
    ReachKernel kernel() const { return kernel_; }

    // Signature of one kernel: `padded` centres (a whole number of blocks,
    // the unused ones NaN) searched for the first within reach.
    using FindFunction = std::size_t (*)(const double* xs, const double* ys, std::size_t padded,
                                         double x, double y, double reach2);

private:
    struct AlignedFree {
        void operator()(double* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    using Buffer = std::unique_ptr<double[], AlignedFree>;

    static constexpr std::size_t kAlignment = 64;  // one cache line, one 512-bit vector
    static constexpr std::size_t kBlock = 32;       // centres per step of the widest kernel

    void Reserve(std::size_t padded);

    ReachKernel kernel_;
    FindFunction find_;
    Buffer xs_;
    Buffer ys_;
    std::size_t count_ = 0;     // centres in use
    std::size_t padded_ = 0;    // count_ rounded up to whole blocks; the rest is NaN
    std::size_t capacity_ = 0;  // allocated entries in each buffer
};
