// Kernels of the chain test and the mirror of the targets' centres.
//
// Every kernel computes d2 = dx*dx + dy*dy with dx = x - ex, dy = y - ey, as
// separate multiplies and an add in double precision: this file is compiled
// with -ffp-contract=off, and the vector kernels use explicit mul and add
// intrinsics in code that does not enable FMA, so nothing is fused. The
// comparison is the ordered <=, false for NaN.
//
// The vector kernels look at x first: since dy*dy is never negative (or is
// NaN), rounding dx*dx + dy*dy can only give a value at least dx*dx, so
// dx*dx <= reach2 is needed for a hit. Most blocks fail that and are left
// after a subtract, a multiply and a compare; the rare block that passes gets
// the full test, lane by lane in list order.
#include "play/fragment_pass.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "play/hit_test.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVENHAL_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t FindScalar(const double* xs, const double* ys, std::size_t padded, double x, double y,
                       double reach2) {
    for (std::size_t j = 0; j < padded; ++j) {
        if (IsWithinReach(x, y, xs[j], ys[j], reach2)) return j;
    }
    return EnemyCentres::kNone;
}

#ifdef ORVENHAL_X86_KERNELS

// SSE2 is part of every x86-64: 2 centres a vector, 4 vectors a step.
std::size_t FindSse2(const double* xs, const double* ys, std::size_t padded, double x, double y,
                     double reach2) {
    const __m128d bx = _mm_set1_pd(x);
    const __m128d by = _mm_set1_pd(y);
    const __m128d r = _mm_set1_pd(reach2);
    for (std::size_t j = 0; j < padded; j += 8) {
        __m128d dxx[4];
        __m128d near[4];
        for (int k = 0; k < 4; ++k) {
            const __m128d dx = _mm_sub_pd(bx, _mm_load_pd(xs + j + 2 * k));
            dxx[k] = _mm_mul_pd(dx, dx);
            near[k] = _mm_cmple_pd(dxx[k], r);
        }
        const __m128d any = _mm_or_pd(_mm_or_pd(near[0], near[1]), _mm_or_pd(near[2], near[3]));
        if (_mm_movemask_pd(any) == 0) continue;
        for (int k = 0; k < 4; ++k) {
            if (_mm_movemask_pd(near[k]) == 0) continue;
            const __m128d dy = _mm_sub_pd(by, _mm_load_pd(ys + j + 2 * k));
            const __m128d d2 = _mm_add_pd(dxx[k], _mm_mul_pd(dy, dy));
            const int hit = _mm_movemask_pd(_mm_cmple_pd(d2, r));
            if (hit != 0) return j + 2 * static_cast<std::size_t>(k) + static_cast<std::size_t>(__builtin_ctz(hit));
        }
    }
    return EnemyCentres::kNone;
}

// AVX2 (no FMA enabled here): 4 centres a vector, 4 vectors a step.
__attribute__((target("avx2"))) std::size_t FindAvx2(const double* xs, const double* ys,
                                                     std::size_t padded, double x, double y,
                                                     double reach2) {
    const __m256d bx = _mm256_set1_pd(x);
    const __m256d by = _mm256_set1_pd(y);
    const __m256d r = _mm256_set1_pd(reach2);
    for (std::size_t j = 0; j < padded; j += 16) {
        __m256d dxx[4];
        __m256d near[4];
        for (int k = 0; k < 4; ++k) {
            const __m256d dx = _mm256_sub_pd(bx, _mm256_load_pd(xs + j + 4 * k));
            dxx[k] = _mm256_mul_pd(dx, dx);
            near[k] = _mm256_cmp_pd(dxx[k], r, _CMP_LE_OQ);
        }
        const __m256d any =
            _mm256_or_pd(_mm256_or_pd(near[0], near[1]), _mm256_or_pd(near[2], near[3]));
        if (_mm256_movemask_pd(any) == 0) continue;
        for (int k = 0; k < 4; ++k) {
            if (_mm256_movemask_pd(near[k]) == 0) continue;
            const __m256d dy = _mm256_sub_pd(by, _mm256_load_pd(ys + j + 4 * k));
            const __m256d d2 = _mm256_add_pd(dxx[k], _mm256_mul_pd(dy, dy));
            const int hit = _mm256_movemask_pd(_mm256_cmp_pd(d2, r, _CMP_LE_OQ));
            if (hit != 0) return j + 4 * static_cast<std::size_t>(k) + static_cast<std::size_t>(__builtin_ctz(hit));
        }
    }
    return EnemyCentres::kNone;
}

// AVX-512 Foundation (no FMA enabled here): 8 centres a vector, 4 vectors a step.
__attribute__((target("avx512f"))) std::size_t FindAvx512(const double* xs, const double* ys,
                                                          std::size_t padded, double x, double y,
                                                          double reach2) {
    const __m512d bx = _mm512_set1_pd(x);
    const __m512d by = _mm512_set1_pd(y);
    const __m512d r = _mm512_set1_pd(reach2);
    for (std::size_t j = 0; j < padded; j += 32) {
        __m512d dxx[4];
        __mmask8 near[4];
        for (int k = 0; k < 4; ++k) {
            const __m512d dx = _mm512_sub_pd(bx, _mm512_load_pd(xs + j + 8 * k));
            dxx[k] = _mm512_mul_pd(dx, dx);
            near[k] = _mm512_cmp_pd_mask(dxx[k], r, _CMP_LE_OQ);
        }
        if ((near[0] | near[1] | near[2] | near[3]) == 0) continue;
        for (int k = 0; k < 4; ++k) {
            if (near[k] == 0) continue;
            const __m512d dy = _mm512_sub_pd(by, _mm512_load_pd(ys + j + 8 * k));
            const __m512d d2 = _mm512_add_pd(dxx[k], _mm512_mul_pd(dy, dy));
            const unsigned hit = _mm512_cmp_pd_mask(d2, r, _CMP_LE_OQ);
            if (hit != 0) return j + 8 * static_cast<std::size_t>(k) + static_cast<std::size_t>(__builtin_ctz(hit));
        }
    }
    return EnemyCentres::kNone;
}

#endif  // ORVENHAL_X86_KERNELS

EnemyCentres::FindFunction KernelFunction(ReachKernel kernel) {
    switch (kernel) {
#ifdef ORVENHAL_X86_KERNELS
        case ReachKernel::kSse2: return FindSse2;
        case ReachKernel::kAvx2: return FindAvx2;
        case ReachKernel::kAvx512: return FindAvx512;
#endif
        default: return FindScalar;
    }
}

std::size_t RoundUpToBlock(std::size_t n, std::size_t block) {
    return (n + block - 1) / block * block;
}

}  // namespace

bool IsReachKernelSupported(ReachKernel kernel) {
    switch (kernel) {
        case ReachKernel::kScalar: return true;
#ifdef ORVENHAL_X86_KERNELS
        case ReachKernel::kSse2: return true;
        // These also check that the system saves the wider registers. The
        // init makes the answer right even before static constructors have run.
        case ReachKernel::kAvx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
        case ReachKernel::kAvx512: __builtin_cpu_init(); return __builtin_cpu_supports("avx512f");
#endif
        default: return false;
    }
}

ReachKernel BestReachKernel() {
    static const ReachKernel best = [] {
        for (ReachKernel k : {ReachKernel::kAvx512, ReachKernel::kAvx2, ReachKernel::kSse2}) {
            if (IsReachKernelSupported(k)) return k;
        }
        return ReachKernel::kScalar;
    }();
    return best;
}

const char* ReachKernelName(ReachKernel kernel) {
    switch (kernel) {
        case ReachKernel::kScalar: return "scalar";
        case ReachKernel::kSse2: return "sse2";
        case ReachKernel::kAvx2: return "avx2";
        case ReachKernel::kAvx512: return "avx512";
    }
    return "?";
}

EnemyCentres::EnemyCentres() : EnemyCentres(BestReachKernel()) {}

EnemyCentres::EnemyCentres(ReachKernel kernel)
    : kernel_(IsReachKernelSupported(kernel) ? kernel : ReachKernel::kScalar),
      find_(KernelFunction(kernel_)) {}

void EnemyCentres::Reserve(std::size_t padded) {
    if (padded <= capacity_) return;
    const std::size_t capacity = std::max(padded, 2 * capacity_);
    const auto allocate = [capacity] {
        return Buffer(static_cast<double*>(
            ::operator new[](capacity * sizeof(double), std::align_val_t{kAlignment})));
    };
    xs_ = allocate();
    ys_ = allocate();
    capacity_ = capacity;
}

void EnemyCentres::Assign(const std::vector<std::shared_ptr<Object_Enemy>>& list) {
    count_ = list.size();
    padded_ = RoundUpToBlock(count_, kBlock);
    Reserve(padded_);
    for (std::size_t j = 0; j < count_; ++j) {
        xs_[j] = list[j]->x;
        ys_[j] = list[j]->y;
    }
    // NaN is never within reach, so whole blocks can be tested without a tail.
    std::fill(xs_.get() + count_, xs_.get() + padded_, kNaN);
    std::fill(ys_.get() + count_, ys_.get() + padded_, kNaN);
}

void EnemyCentres::Erase(std::size_t j) {
    if (j >= count_) return;
    const std::size_t later = count_ - j - 1;
    std::memmove(xs_.get() + j, xs_.get() + j + 1, later * sizeof(double));
    std::memmove(ys_.get() + j, ys_.get() + j + 1, later * sizeof(double));
    --count_;
    xs_[count_] = kNaN;
    ys_[count_] = kNaN;
    padded_ = RoundUpToBlock(count_, kBlock);
}

std::size_t EnemyCentres::FindFirstWithin(double x, double y, double reach2) const {
    if (count_ == 0) return kNone;
    return find_(xs_.get(), ys_.get(), padded_, x, y, reach2);
}
