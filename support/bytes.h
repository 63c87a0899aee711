// Byte ranges, and numbers stored in them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kelto {

using Bytes = std::span<uint8_t>;
using ConstBytes = std::span<const uint8_t>;

static_assert(std::endian::native == std::endian::little);

// A little-endian value at any alignment.
template <class T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class T>
void Store(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

inline uint16_t LoadBigEndian16(const uint8_t* at) { return __builtin_bswap16(Load<uint16_t>(at)); }
inline uint32_t LoadBigEndian32(const uint8_t* at) { return __builtin_bswap32(Load<uint32_t>(at)); }
inline uint64_t LoadBigEndian64(const uint8_t* at) { return __builtin_bswap64(Load<uint64_t>(at)); }

// A signed little-endian PCM sample of 2, 3 or 4 bytes.
template <int Width>
int32_t LoadSample(const uint8_t* at) {
  if constexpr (Width == 2) return Load<int16_t>(at);
  if constexpr (Width == 3) return Load<int8_t>(at + 2) * 0x10000 + Load<uint16_t>(at);
  if constexpr (Width == 4) return Load<int32_t>(at);
}

// Stores the low `Width` bytes of the sample.
template <int Width>
void StoreSample(uint8_t* at, int32_t sample) {
  std::memcpy(at, &sample, Width);
}

// Runs `body.template operator()<Width>()` for a sample of 2, 3 or 4 bytes; nothing for another
// width.
template <class Body>
void WithSampleWidth(uint32_t bytes_per_sample, Body&& body) {
  switch (bytes_per_sample) {
    case 2:
      return body.template operator()<2>();
    case 3:
      return body.template operator()<3>();
    case 4:
      return body.template operator()<4>();
    default:
      return;
  }
}

}  // namespace kelto
