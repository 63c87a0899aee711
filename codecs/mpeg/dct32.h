// The 32-point DCT-II at the heart of the synthesis matrixing, by B. G. Lee's recursion (IEEE
// Trans. ASSP 32(6), 1984): the even outputs of a transform of length N are a transform of length
// N / 2 over the sums x[k] + x[N - 1 - k], and the odd ones follow from one over the differences,
// each divided by 2 cos((2k + 1) pi / 2N). One template serves a float and a vector of floats, so
// that each lane of the vector form computes exactly what the scalar form computes.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace kelto {

template <uint32_t N>
struct LeeDivisors {
  std::array<float, N / 2> value;
  LeeDivisors() {
    for (uint32_t k = 0; k < N / 2; ++k) {
      value[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * std::numbers::pi / (2 * N)));
    }
  }
};

// Made once, before the first transform; the transforms read them without a check.
template <uint32_t N>
inline const LeeDivisors<N> kLeeDivisors{};

// out[n] = sum over k of x[k] cos(n (2k + 1) pi / 2N). `Splat` makes a T of a float.
template <uint32_t N, class T, class Splat>
[[gnu::always_inline]] inline void Dct2(const T* x, T* out, Splat splat) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    const LeeDivisors<N>& divisors = kLeeDivisors<N>;
    T sums[N / 2], differences[N / 2], even[N / 2], odd[N / 2];
    for (uint32_t k = 0; k < N / 2; ++k) {
      sums[k] = x[k] + x[N - 1 - k];
      differences[k] = (x[k] - x[N - 1 - k]) * splat(divisors.value[k]);
    }
    Dct2<N / 2>(sums, even, splat);
    Dct2<N / 2>(differences, odd, splat);
    for (uint32_t n = 0; n + 1 < N / 2; ++n) {
      out[2 * n] = even[n];
      out[2 * n + 1] = odd[n] + odd[n + 1];
    }
    out[N - 2] = even[N / 2 - 1];
    out[N - 1] = odd[N / 2 - 1];
  }
}

}  // namespace kelto
