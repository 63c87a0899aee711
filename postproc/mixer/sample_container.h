// How each sample width is held in bytes, and how the mixer widens and narrows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "support/bytes.h"

namespace kelto {

template <int Bits>
struct SampleContainer;

// Every width is widened to a signed 32-bit value with the sample left-justified, so that an
// interpolated value times a Q16 gain is 48 bits of result above 16 of fraction. A width's
// contribution is the product's top bits, as many as the width holds.
// The mixer sums a width's contributions in `Acc`: with gains of at most unity, 32 routes of full
// scale stay within 32 bits for every width but 32 bits itself.
template <int Bytes, int Shift>
struct SignedContainer {
  using Acc = std::conditional_t<Bytes == 4, int64_t, int32_t>;
  static constexpr int kBytes = Bytes;
  static constexpr int64_t kMin = -(int64_t{1} << (8 * Bytes - 1));
  static constexpr int64_t kMax = (int64_t{1} << (8 * Bytes - 1)) - 1;

  static constexpr int kWidenShift = 32 - 8 * Bytes;

  static int32_t Value(const uint8_t* at) { return LoadSample<Bytes>(at); }
  static int32_t Widen(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(Value(at)) << kWidenShift);
  }
  static constexpr int kShift = Shift;
  static int64_t Narrow(int64_t product) { return product >> Shift; }
  static Acc Load(const uint8_t* at) { return LoadSample<Bytes>(at); }
  // Two bytes go as a 16-bit value rather than as the low half of a 32-bit one, so that a block of
  // stores can be vectorised.
  static void Store(uint8_t* at, Acc value) {
    const auto sample = static_cast<int32_t>(std::clamp<Acc>(value, kMin, kMax));
    if constexpr (Bytes == 2) {
      const auto narrow = static_cast<int16_t>(sample);
      std::memcpy(at, &narrow, sizeof narrow);
    } else {
      StoreSample<Bytes>(at, sample);
    }
  }
  // The sum keeps the low bits only, as the output width would.
  static void AddWrapping(uint8_t* at, int64_t product) {
    const uint32_t sum =
        static_cast<uint32_t>(LoadSample<Bytes>(at)) + static_cast<uint32_t>(Narrow(product));
    StoreSample<Bytes>(at, static_cast<int32_t>(sum));
  }
};

// Offset binary: the byte less 0x80 is the signed value.
struct OffsetBinaryContainer {
  using Acc = int32_t;
  static constexpr int kBytes = 1;
  static constexpr int kShift = 40;
  static constexpr int kSilence = 0x80;

  static constexpr int kWidenShift = 24;

  static int32_t Value(const uint8_t* at) { return int32_t{*at} - kSilence; }
  static int32_t Widen(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(*at ^ kSilence) << kWidenShift);
  }
  static int64_t Narrow(int64_t product) { return product >> kShift; }
  static Acc Load(const uint8_t* at) { return Acc{*at} - kSilence; }
  static void Store(uint8_t* at, Acc value) {
    *at = static_cast<uint8_t>(std::clamp<Acc>(value, -128, 127) + kSilence);
  }
  static void AddWrapping(uint8_t* at, int64_t product) {
    *at = static_cast<uint8_t>(*at + static_cast<uint8_t>(Narrow(product)));
  }
};

template <>
struct SampleContainer<8> : OffsetBinaryContainer {};
template <>
struct SampleContainer<16> : SignedContainer<2, 32> {};
template <>
struct SampleContainer<20> : SignedContainer<3, 24> {};
template <>
struct SampleContainer<24> : SignedContainer<3, 24> {};
template <>
struct SampleContainer<32> : SignedContainer<4, 16> {};

}  // namespace kelto
