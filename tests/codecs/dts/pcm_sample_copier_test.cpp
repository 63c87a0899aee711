#include "codecs/dts/pcm_sample_copier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "codecs/dts/pcm_interleavers.h"

namespace kelto {
namespace {

// Four planes whose bytes tell plane, sample frame and position apart.
struct Planes {
  explicit Planes(int width, uint32_t frames) {
    for (int p = 0; p < 4; ++p) {
      bytes[p].resize(size_t{frames} * 2 * width);
      for (size_t i = 0; i < bytes[p].size(); ++i) bytes[p][i] = uint8_t(p * 64 + i);
      pointers[p] = bytes[p].data();
    }
  }
  std::array<std::vector<uint8_t>, 4> bytes;
  PairPlanes pointers;
};

// The chain against a plain reading of the plane table.
TEST(PCMSampleCopier, ChainWritesEachSpeakerFromItsPlace) {
  struct Source {
    int plane, position;  // -1: silence
  };
  struct Case {
    uint32_t mask;
    std::vector<Source> sources;  // per output channel
  };
  const std::vector<Case> cases = {
      {0x107, {{0, 0}, {0, 1}, {1, 0}, {2, 0}}},
      {0x60F, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {3, 0}, {3, 1}}},
      {0x4, {{1, 0}}},
      {0xC3, {{0, 0}, {0, 1}, {-1, 0}, {-1, 0}}},
      {0x3F, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {0x80B, {{0, 0}, {0, 1}, {1, 1}, {-1, 0}}},
      // A speaker without its partner takes its own place in the pair.
      {0x2, {{0, 1}}},
      {0x1, {{0, 0}}},
      {0x21A, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
      // A back centre beside the back pair is the seventh channel, as the fast path reads it.
      {0x137, {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {3, 0}}},
  };
  for (int width : {2, 3}) {
    const uint32_t frames = 5;
    Planes planes(width, frames);
    for (const Case& c : cases) {
      std::vector<uint8_t> out(frames * c.sources.size() * width + 7, 0xEE);
      const size_t written = CopyThroughChain(planes.pointers, c.mask, width == 2 ? 16 : 24, frames,
                                              out.data(), out.size());
      ASSERT_EQ(written, frames * c.sources.size() * width) << std::hex << c.mask;
      for (uint32_t f = 0; f < frames; ++f) {
        for (size_t ch = 0; ch < c.sources.size(); ++ch) {
          for (int b = 0; b < width; ++b) {
            const Source s = c.sources[ch];
            const uint8_t expected =
                s.plane < 0 ? 0 : planes.bytes[s.plane][(f * 2 + s.position) * width + b];
            EXPECT_EQ(out[(f * c.sources.size() + ch) * width + b], expected)
                << std::hex << c.mask << " frame " << f << " channel " << ch;
          }
        }
      }
      EXPECT_EQ(out[written], 0xEE);
      // An output a byte short is written frame by frame: the whole frames are the same.
      std::vector<uint8_t> short_out(written - 1, 0xEE);
      const size_t cut = CopyThroughChain(planes.pointers, c.mask, width == 2 ? 16 : 24, frames,
                                          short_out.data(), short_out.size());
      const size_t whole = (frames - 1) * c.sources.size() * width;
      EXPECT_GE(cut, whole) << std::hex << c.mask;
      EXPECT_LT(cut, written) << std::hex << c.mask;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + whole, short_out.begin()))
          << std::hex << c.mask;
    }
  }
  Planes planes(2, 4);
  std::vector<uint8_t> out(8);
  EXPECT_EQ(CopyThroughChain(planes.pointers, 0x3, 32, 4, out.data(), out.size()), 0u);
}

// Each fast interleaver writes what the chain writes for its layout.
TEST(PCMSampleCopier, FastInterleaversEqualTheChain) {
  struct Case {
    uint32_t bits, mask;
    int index;
  };
  for (auto c : {Case{16, 0x3, 0}, Case{16, 0x3F, 1}, Case{16, 0x13F, 2}, Case{16, 0x63F, 3},
                 Case{24, 0x3, 4}, Case{20, 0x3, 4}, Case{24, 0x3F, 5}, Case{24, 0x13F, 6},
                 Case{24, 0x63F, 7}}) {
    const int width = c.bits == 16 ? 2 : 3;
    const uint32_t frames = 37;
    Planes planes(width, frames);
    int score = 0;
    InterleaveWorker worker = nullptr;
    int chosen = -1;
    for (int i = 0; kInterleaverSelectors[i]; ++i) {
      if (InterleaveWorker w = kInterleaverSelectors[i](c.bits, c.mask, c.bits, c.mask, &score)) {
        worker = w;
        chosen = i;
        break;
      }
    }
    ASSERT_EQ(chosen, c.index) << std::hex << c.mask;
    std::vector<uint8_t> fast(frames * 8 * 3), chain(frames * 8 * 3);
    const size_t n = worker(frames, fast.data(), planes.pointers);
    EXPECT_EQ(n, InterleaverFrameBytes(chosen) * frames);
    EXPECT_EQ(CopyThroughChain(planes.pointers, c.mask, c.bits, frames, chain.data(), chain.size()),
              n);
    EXPECT_EQ(fast, chain) << std::hex << c.mask;
  }
  // The seven-channel one takes the back centre from the fourth plane's first sample.
  Planes planes(2, 3);
  int score = 0;
  InterleaveWorker seven = kInterleaverSelectors[2](16, 0x13F, 16, 0x13F, &score);
  ASSERT_TRUE(seven);
  EXPECT_EQ(score, 2);
  std::vector<uint8_t> out(3 * 14);
  EXPECT_EQ(seven(3, out.data(), planes.pointers), 42u);
  EXPECT_EQ(out[12], planes.bytes[3][0]);
  EXPECT_EQ(out[14 + 12], planes.bytes[3][4]);
  EXPECT_FALSE(kInterleaverSelectors[1](24, 0x3F, 16, 0x3F, &score));
  EXPECT_EQ(score, 0);
}

#if defined(__SSE2__)
// Every count of frames, so that each step and each tail of the SSE2 forms is met; nothing past the
// last frame is written.
TEST(PCMSampleCopier, Sse2InterleaversGiveThePlainResult) {
  struct Case {
    InterleaveWorker plain, wide;
    size_t frame_bytes;
  };
  for (auto c : {Case{InterleaveSurround51_16Plain, InterleaveSurround51_16Sse2, 12},
                 Case{InterleaveSurround8ch_16Plain, InterleaveSurround8ch_16Sse2, 16}}) {
    for (uint32_t frames = 0; frames <= 41; ++frames) {
      Planes planes(2, frames);
      std::vector<uint8_t> plain(frames * c.frame_bytes + 16, 0xEE), wide = plain;
      EXPECT_EQ(c.plain(frames, plain.data(), planes.pointers), frames * c.frame_bytes);
      EXPECT_EQ(c.wide(frames, wide.data(), planes.pointers), frames * c.frame_bytes);
      EXPECT_EQ(wide, plain) << c.frame_bytes << " bytes a frame, " << frames << " frames";
    }
  }
}
#endif

}  // namespace
}  // namespace kelto
