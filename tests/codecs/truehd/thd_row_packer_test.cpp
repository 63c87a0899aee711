// The SSE2 and AVX2 forms of the row packer against the plain one: every byte of the output,
// those between and after the written samples included, and the figures, for samples anywhere in
// 32 bits, blocks of any length and the frame layouts the decoder writes.
#include "codecs/truehd/thd_row_packer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "tests/codecs/truehd/fast_forms.h"

namespace kelto {
namespace {

struct Layout {
  int channels;
  size_t frameBytes;
  int lastSlots[2];  // the lowest and highest lastSlot tried
};

void ExpectEqualToThePlainForm(ThdPackRowsFn fast_form) {
  std::mt19937 random(13);
  constexpr uint32_t kRows = 160;
  std::vector<int32_t> samples(kRows * kThdPackSlots);
  const auto* rows = reinterpret_cast<const int32_t(*)[kThdPackSlots]>(samples.data());
  for (const Layout& layout :
       {Layout{2, 6, {0, 1}}, Layout{2, 24, {0, 1}}, Layout{6, 18, {0, 7}}, Layout{6, 24, {3, 7}},
        Layout{8, 24, {0, 7}}, Layout{8, 30, {5, 7}}}) {
    for (int trial = 0; trial < 100; ++trial) {
      for (auto& v : samples) v = static_cast<int32_t>(random());
      const uint32_t count = trial < 8 ? trial + 1 : 1 + random() % kRows;
      const int span = layout.lastSlots[1] - layout.lastSlots[0] + 1;
      const int last = layout.lastSlots[0] + static_cast<int>(random() % span);
      // The output starts a little into a buffer of filler, and runs to its end.
      std::vector<uint8_t> plain(3 + count * layout.frameBytes, 0xA5);
      std::vector<uint8_t> fast = plain;
      ThdPackStats plain_stats, fast_stats;
      ThdPackRowsPlain(layout.channels, {rows, count, last, plain.data() + 3, layout.frameBytes},
                       plain_stats);
      fast_form(layout.channels, {rows, count, last, fast.data() + 3, layout.frameBytes},
                fast_stats);
      SCOPED_TRACE(::testing::Message()
                   << layout.channels << " channels in " << layout.frameBytes
                   << " bytes, last slot " << last << ", " << count << " rows, trial " << trial);
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(fast_stats.smallest, plain_stats.smallest);
      ASSERT_EQ(fast_stats.largest, plain_stats.largest);
      ASSERT_EQ(fast_stats.parity, plain_stats.parity);
    }
  }
}

TEST(ThdRowPacker, TheFastFormsEqualThePlainOne) {
  CheckEachFastForm<ThdPackRowsFn>({{"SSE2", ThdPackRowsSse2()}, {"AVX2", ThdPackRowsAvx2()}},
                                   ExpectEqualToThePlainForm);
  EXPECT_NE(ThdPackRows(), nullptr);
}

// The plain form against values worked out by hand: the top 24 bits of each slot, little-endian,
// and slots above the last counting as 0.
TEST(ThdRowPacker, ThePlainFormWritesEachSlotsTop24Bits) {
  const int32_t rows[2][kThdPackSlots] = {
      {0x12345678, -256, 0x7FFFFF00, 0, 0, 0, 0, 0},
      {std::numeric_limits<int32_t>::min(), 0x100, 0x55555555, 0, 0, 0, 0, 0}};
  uint8_t out[12] = {};
  ThdPackStats stats;
  ThdPackRowsPlain(2, {rows, 2, 1, out, 6}, stats);
  const uint8_t expected[12] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                                0x00, 0x00, 0x80, 0x01, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(expected, expected + 12));
  EXPECT_EQ(stats.smallest, -0x800000);
  EXPECT_EQ(stats.largest, 0x123456);
  EXPECT_EQ(stats.parity[0], 0x123456u ^ 0xFF800000u);
  EXPECT_EQ(stats.parity[1], 0xFFFFFFFFu ^ 1u);
  EXPECT_EQ(stats.parity[2], 0u);  // above the last slot
}

}  // namespace
}  // namespace kelto
