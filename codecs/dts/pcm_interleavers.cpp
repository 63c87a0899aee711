#include "codecs/dts/pcm_interleavers.h"

#include <bit>
#include <cstring>

#include "support/channel_mask.h"

namespace kelto {
namespace {

// One frame: the first `Pairs` planes' pairs and then, with `Seventh`, the first sample of the
// next. Each piece is moved as `Pair` and `Single` bytes, from and to where it starts.
template <int Width, int Pairs, bool Seventh, size_t Pair, size_t Single>
void CopyFrame(uint32_t i, uint8_t* out, const PairPlanes& planes) {
  constexpr size_t kPair = 2 * Width;
  for (int p = 0; p < Pairs; ++p) std::memcpy(out + p * kPair, planes[p] + i * kPair, Pair);
  if constexpr (Seventh) std::memcpy(out + Pairs * kPair, planes[Pairs] + i * kPair, Single);
}

// Writes the first `Pairs` planes' pairs and then, with `Seventh`, the first sample of the next. A
// 3-byte pair is moved as 8 bytes and a sample as 4, whose extra bytes the next piece writes again:
// all but the last frame, which is moved exactly, so that nothing past either end is touched.
// A single pair is the plane as it stands.
template <int Width, int Pairs, bool Seventh>
size_t Interleave(uint32_t frames, uint8_t* out, const PairPlanes& planes) {
  constexpr size_t kPair = 2 * Width;
  constexpr size_t kFrame = Pairs * kPair + (Seventh ? Width : 0);
  constexpr size_t kWidePair = Width == 3 ? 8 : kPair;
  constexpr size_t kWideSingle = Width == 3 ? 4 : Width;
  if (frames == 0) return 0;
  if constexpr (Pairs == 1 && !Seventh) {
    std::memcpy(out, planes[0], size_t{frames} * kFrame);
    return size_t{frames} * kFrame;
  }
  for (uint32_t i = 0; i + 1 < frames; ++i, out += kFrame) {
    CopyFrame<Width, Pairs, Seventh, kWidePair, kWideSingle>(i, out, planes);
  }
  CopyFrame<Width, Pairs, Seventh, kPair, Width>(frames - 1, out, planes);
  return size_t{frames} * kFrame;
}

bool WidthFits(int width, uint32_t library_bits, uint32_t output_bits) {
  if (width == 2) return library_bits == 16 && output_bits == 16;
  return (library_bits == 20 || library_bits == 24) && (output_bits == 20 || output_bits == 24);
}

// Exactly `Layout`, or, for 0, a mask holding 5.1 with `Speakers` speakers.
template <int Width, uint32_t Layout, int Speakers, int Pairs, bool Seventh>
InterleaveWorker Select(uint32_t library_bits, uint32_t, uint32_t output_bits, uint32_t mask,
                        int* score) {
  const bool layout_fits =
      Layout != 0 ? mask == Layout
                  : (mask & kLayout5_1) == kLayout5_1 && std::popcount(mask) == Speakers;
  const bool fits = layout_fits && WidthFits(Width, library_bits, output_bits);
  *score = fits ? 2 : 0;
  if (!fits) return nullptr;
#if defined(__SSE2__)
  if constexpr (Width == 2 && Pairs == 3 && !Seventh) return &InterleaveSurround51_16Sse2;
  if constexpr (Width == 2 && Pairs == 4) return &InterleaveSurround8ch_16Sse2;
#endif
  return &Interleave<Width, Pairs, Seventh>;
}

}  // namespace

size_t InterleaveSurround51_16Plain(uint32_t frames, uint8_t* out, const PairPlanes& planes) {
  return Interleave<2, 3, false>(frames, out, planes);
}

size_t InterleaveSurround8ch_16Plain(uint32_t frames, uint8_t* out, const PairPlanes& planes) {
  return Interleave<2, 4, false>(frames, out, planes);
}

constexpr auto SelectInterleaverStereo16 = &Select<2, kLayoutStereo, 2, 1, false>;
constexpr auto SelectInterleaverSurround51_16 = &Select<2, kLayout5_1, 6, 3, false>;
constexpr auto SelectInterleaverSurround7ch_16 = &Select<2, 0, 7, 3, true>;
constexpr auto SelectInterleaverSurround8ch_16 = &Select<2, 0, 8, 4, false>;
constexpr auto SelectInterleaverStereo24 = &Select<3, kLayoutStereo, 2, 1, false>;
constexpr auto SelectInterleaverSurround51_24 = &Select<3, kLayout5_1, 6, 3, false>;
constexpr auto SelectInterleaverSurround7ch_24 = &Select<3, 0, 7, 3, true>;
constexpr auto SelectInterleaverSurround8ch_24 = &Select<3, 0, 8, 4, false>;

const InterleaverSelector kInterleaverSelectors[] = {
    SelectInterleaverStereo16,
    SelectInterleaverSurround51_16,
    SelectInterleaverSurround7ch_16,
    SelectInterleaverSurround8ch_16,
    SelectInterleaverStereo24,
    SelectInterleaverSurround51_24,
    SelectInterleaverSurround7ch_24,
    SelectInterleaverSurround8ch_24,
    nullptr,
};

size_t InterleaverFrameBytes(int index) {
  constexpr size_t kBytes[] = {4, 12, 14, 16, 6, 18, 21, 24};
  return index >= 0 && index < 8 ? kBytes[index] : 0;
}

}  // namespace kelto
