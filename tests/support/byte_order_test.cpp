/*
 * Compares the byte-swapping copies with a plain reference that reverses unit by unit, on input
 * that counts upwards so that a misplaced byte shows. Destinations filled with 0xEE reveal writes
 * outside the expected range. The last test sends frames through the staging buffer, which
 * reverses words in the same way and must also pad and respect its capacity.
 */
#include "support/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/staging_buffer.h"

namespace kelto {
namespace {

// The longest input made here is 96 bytes, so no value repeats within one.
std::vector<uint8_t> Counting(size_t bytes, uint8_t first = 1) {
  std::vector<uint8_t> out(bytes);
  std::iota(out.begin(), out.end(), first);
  return out;
}

// Every unit of `width` bytes in reverse order, written plainly.
std::vector<uint8_t> Reversed(const std::vector<uint8_t>& in, size_t width) {
  std::vector<uint8_t> out = in;
  // A tail shorter than one unit keeps its original order.
  for (size_t at = 0; at + width <= out.size(); at += width) {
    std::reverse(out.begin() + at, out.begin() + at + width);
  }
  return out;
}

TEST(ByteOrder, LengthRulesLeaveTheDestinationAlone) {
  std::vector<uint8_t> out(32, 0xEE);
  const std::vector<uint8_t> in = Counting(21);
  EXPECT_TRUE(SwapBytes16Copy(ConstBytes(in).first(0), out.data()));
  // A 16-bit copy refuses 3 bytes and a 32-bit copy refuses 6, while the 24-bit copy accepts a
  // length that is no whole number of samples and leaves out the rest.
  EXPECT_FALSE(SwapBytes16Copy(ConstBytes(in).first(3), out.data()));
  EXPECT_FALSE(SwapBytes32Copy(ConstBytes(in).first(6), out.data()));
  EXPECT_TRUE(SwapBytes24Copy(ConstBytes(in).first(2), out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE));

  EXPECT_TRUE(SwapBytes24Copy(ConstBytes(in).first(20), out.data()));  // six samples
  const std::vector<uint8_t> six = Reversed(Counting(18), 3);
  EXPECT_TRUE(std::equal(six.begin(), six.end(), out.begin()));
  // 20 bytes hold six samples of 3 bytes; the 2 bytes left over are not copied, so the filler
  // stays.
  EXPECT_EQ(out[18], 0xEE);
  EXPECT_EQ(out[19], 0xEE);
  EXPECT_TRUE(SwapBytes24Copy(in, out.data()));  // seven samples
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 21, Reversed(in, 3).begin()));

  EXPECT_TRUE(SwapBytes32Copy(ConstBytes(in).first(12), out.data()));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, Reversed(Counting(12), 4).begin()));
}

// Every alignment of source and destination and every count, on the wide path and the plain one.
TEST(ByteOrder, SwapBytes16GivesTheSameBytesOnEveryPath) {
  for (const uint32_t features : {0u, kCpuMmx, kCpuMmx | kCpuSse | kCpuSse2}) {
    for (size_t words = 0; words <= 40; ++words) {
      const std::vector<uint8_t> in = Counting(words * 2 + 16);
      // The 16 spare input bytes keep the largest offset, 15, inside the vector, and the 32 spare
      // output bytes leave room for the filler check just after the copy.
      for (size_t from = 0; from < 16; from += 3) {
        for (size_t to = 0; to < 16; to += 5) {
          std::vector<uint8_t> out(words * 2 + 32, 0xEE);
          ASSERT_TRUE(SwapBytes16Copy(ConstBytes(in).subspan(from, words * 2), &out[to], features));
          const std::vector<uint8_t> want =
              Reversed({in.begin() + from, in.begin() + from + words * 2}, 2);
          ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin() + to))
              << words << " words, features " << features << ", offsets " << from << " " << to;
          ASSERT_EQ(out[to + words * 2], 0xEE);
        }
      }
    }
  }
  std::vector<uint8_t> buffer = Counting(34);
  // The span covers indices 1 to 32, so it begins at an odd offset, and the last byte lies outside
  // it and must stay 34.
  EXPECT_TRUE(SwapBytes16InPlace(Bytes(buffer).subspan(1, 32)));
  EXPECT_EQ(buffer[1], 3);
  EXPECT_EQ(buffer[2], 2);
  EXPECT_EQ(buffer[33], 34);
}

TEST(ByteOrder, ReverseBytes32ReversesEachWordOnceHoweverTheStreamIsCut) {
  const std::vector<uint8_t> in = Counting(12);
  alignas(8) uint8_t whole[16] = {};
  ReverseBytes32Copy(whole, in);
  alignas(8) uint8_t pieces[16] = {};
  // The first piece leaves a word unfinished and the second completes it, so byte 1 must still end
  // at index 3. The call is given no stream position, only the destination, which is why the
  // buffers are aligned.
  ReverseBytes32Copy(pieces, ConstBytes(in).first(1));
  ReverseBytes32Copy(pieces + 1, ConstBytes(in).subspan(1, 7));
  ReverseBytes32Copy(pieces + 8, ConstBytes(in).subspan(8, 4));
  const std::vector<uint8_t> want = Reversed(in, 4);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), whole));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), pieces));

  alignas(8) uint8_t six[8] = {};
  ReverseBytes32Copy(six, ConstBytes(in).first(6));
  // A word that is not complete keeps its bytes in stream order: 5 and 6 stay at indices 4 and 5.
  EXPECT_EQ(std::vector<uint8_t>(six, six + 6), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6}));
}

TEST(StagingBuffer, PadsTheLastWordAndNeverWritesPastItsCapacity) {
  StagingBuffer staging;
  staging.Allocate(16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(staging.Data()) % StagingBuffer::kAlignment, 0u);
  staging.Reset();
  const std::vector<uint8_t> frame = Counting(13);
  EXPECT_EQ(staging.AppendReversed(frame), 13u);
  // Padding moves the position from 13 to 16 and finishes the last word, so the lone byte 13 ends
  // at index 15 behind three zeros. At a multiple of 8 a second call adds nothing.
  staging.PadTo8();
  EXPECT_EQ(staging.WritePosition(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(staging.Data() + 12, staging.Data() + 16),
            (std::vector<uint8_t>{0, 0, 0, 13}));
  staging.PadTo8();
  EXPECT_EQ(staging.WritePosition(), 16u);
  EXPECT_EQ(staging.AppendReversed(frame), 0u);  // full

  staging.Reset();
  // The result is the number of bytes taken, here 16 of 40, so a caller has to look at it to know
  // what is left over.
  EXPECT_EQ(staging.AppendReversed(Counting(40)), 16u);
}

}  // namespace
}  // namespace kelto
