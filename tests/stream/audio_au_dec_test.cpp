/*
 * Runs AudioAUDec through small decoder subclasses whose output can be worked out by hand, so that
 * a wrong byte, count or buffer shows up. Each decode test wraps its bytes in an AU and calls
 * DecodeThroughChain, which hands them to the subclass's Decode and then to the post-processors
 * added so far. The length argument carries the room in and the bytes written out, so it has to be
 * set again before another call. Pending times and format negotiation are tried without decoding.
 */
#include "stream/audio_au_dec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace kelto {
namespace {

// Writes its input's bytes, each plus one.
class IncrementingDecoder final : public AudioAUDec {
 public:
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase*) override {
    if (in_length > *out_length) return false;
    // The sum is an int, and the cast brings it back to a byte, so 255 would wrap to 0.
    std::transform(in, in + in_length, out, [](uint8_t b) { return uint8_t(b + 1); });
    *out_length = in_length;
    return true;
  }
  using AudioAUDec::SetPendingTimes;
};

AUBase MakeAU(ConstBytes bytes) {
  return AUBase(MakeCounted<BufferContainer>(bytes), {}, {2, 48000, 16, 1, 3});
}

TEST(AudioAUDec, EmptyChainDecodesStraightIntoTheOutput) {
  IncrementingDecoder decoder;
  // Each property is given the low byte of its own id, so a getter that returns 0x02 shows that
  // 0x40002 reached it. The last two ids must leave the four values checked below alone.
  for (uint32_t id : {0x40000u, 0x40001u, 0x40002u, 0x40003u, 0x4000au, 0x12345u}) {
    decoder.SetProperty(id, id & 0xFF);
  }
  const std::array<uint8_t, 4> in = {1, 2, 3, 4};
  AUBase au = MakeAU(in);
  std::array<uint8_t, 8> out{};
  uint32_t length = out.size();
  ASSERT_TRUE(decoder.DecodeThroughChain(au, out.data(), &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(out[3], 5);
  EXPECT_EQ(decoder.OutputChannels(), 0x00u);
  EXPECT_EQ(decoder.OutputSampleRate(), 0x01u);
  EXPECT_EQ(decoder.OutputBitsPerSample(), 0x02u);
  EXPECT_EQ(decoder.OutputChannelMask(), 0x03u);

  // The last call left 4 here. With room for 3, the decoder refuses the four input bytes, and that
  // failure has to reach the caller.
  length = 3;
  EXPECT_FALSE(decoder.DecodeThroughChain(au, out.data(), &length));
}

TEST(AudioAUDec, PendingTimesAreTakenOnceAndFlushForgetsThem) {
  IncrementingDecoder decoder;
  int64_t start = 0, length = 0;
  decoder.SetPendingTimes(10, 20);
  ASSERT_TRUE(decoder.TakePendingTimes(&start, &length));
  EXPECT_EQ(start, 10);
  EXPECT_EQ(length, 20);
  EXPECT_FALSE(decoder.TakePendingTimes(&start, &length));
  decoder.SetPendingTimes(1, 2);
  decoder.Flush();
  EXPECT_FALSE(decoder.TakePendingTimes(&start, &length));
}

TEST(AudioAUDec, NegotiationGivesTheStreamsFormatAndIgnoresTheMask) {
  IncrementingDecoder decoder;
  const AudioFormatRecord stream{6, 48000, 16, 1536, 0x3F};
  AudioFormatRecord out;
  // The request differs from the stream in block size (0 against 1536) as well as in mask, and is
  // still accepted.
  EXPECT_TRUE(decoder.NegotiateOutputFormat(stream, {6, 48000, 16, 0, 0x60F}, out));
  EXPECT_EQ(out, stream);
  EXPECT_FALSE(decoder.NegotiateOutputFormat(stream, {2, 48000, 16, 0, 3}, out));
  EXPECT_EQ(out, stream);
}

// Copies its input as PCM, and notes where it was asked to write.
class CopyingDecoder final : public AudioAUDec {
 public:
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase*) override {
    if (in_length > *out_length) return false;
    std::copy(in, in + in_length, out);
    *out_length = in_length;
    written_at = out;
    return true;
  }
  const uint8_t* written_at = nullptr;
};

TEST(AudioAUDec, InPlaceStagesWorkInTheCallersBuffer) {
  CopyingDecoder decoder;
  const AudioFormatRecord stereo{2, 48000, 16, 1, 3};
  ASSERT_TRUE(decoder.AddPostProcessor(PostProcKind::kDynamicRange, stereo, stereo));
  ASSERT_TRUE(decoder.AddPostProcessor(PostProcKind::kHeadphone, stereo, stereo));
  const std::array<uint8_t, 4> in = {0xE8, 0x03, 0x18, 0xFC};  // 1000, -1000
  AUBase au = MakeAU(in);
  std::array<uint8_t, 8> out{};
  uint32_t length = out.size();
  ASSERT_TRUE(decoder.DecodeThroughChain(au, out.data(), &length));
  EXPECT_EQ(decoder.written_at, out.data());
  EXPECT_EQ(length, 4u);
  // 1000 / 8 + 1000 / 4 + 1000 / 2 = 125 + 250 + 500 = 875, which is the headphone effect's share
  // alone.
  EXPECT_EQ(Load<int16_t>(&out[0]), 875);
  EXPECT_EQ(Load<int16_t>(&out[2]), -875);
}

TEST(AudioAUDec, RemixFirstDecodesIntoItsOwnBuffer) {
  CopyingDecoder decoder;
  ASSERT_TRUE(decoder.AddPostProcessor(PostProcKind::kRemix, {6, 48000, 16, 2, 0x3F},
                                       {2, 48000, 16, 0, 3}));
  ASSERT_TRUE(decoder.AddPostProcessor(PostProcKind::kHeadphone, {2, 48000, 16, 0, 3},
                                       {2, 48000, 16, 0, 3}));
  EXPECT_EQ(decoder.OutputChannels(), 2u);
  // FL FR FC LFE BL BR: 3000 in each front, the rest silent; the fronts come out at a third, and
  // the headphone effect takes seven eighths of that.
  std::array<uint8_t, 12> in{};
  Store<int16_t>(&in[0], 3000);
  Store<int16_t>(&in[2], 3000);
  AUBase au = MakeAU(in);
  std::array<uint8_t, 16> out{};
  uint32_t length = out.size();
  ASSERT_TRUE(decoder.DecodeThroughChain(au, out.data(), &length));
  // The caller's 16 bytes could hold the 12 of six-channel PCM, so it is not lack of room that
  // sends the decoder elsewhere.
  EXPECT_NE(decoder.written_at, out.data());
  ASSERT_EQ(length, 4u);
  const int third = 3000 * 21845 / 65536;
  // The third truncates to 999, and each share truncates separately: 124 + 249 + 499 = 872, where
  // 999 * 7 / 8 in one step would give 874.
  EXPECT_EQ(Load<int16_t>(&out[0]), third / 8 + third / 4 + third / 2);
}

// Says it wrote more than it was given room for.
class BoastingDecoder final : public AudioAUDec {
 public:
  bool Decode(const uint8_t*, uint32_t, uint8_t*, uint32_t* out_length, AUBase*) override {
    *out_length += 4;
    // Success is reported on purpose: only the count, 12 for a room of 8, can make the call fail.
    return true;
  }
};

TEST(AudioAUDec, ACountPastTheRoomGivenFailsTheCall) {
  BoastingDecoder decoder;
  const std::array<uint8_t, 4> in = {1, 2, 3, 4};
  AUBase au = MakeAU(in);
  std::array<uint8_t, 8> out{};
  uint32_t length = out.size();
  EXPECT_FALSE(decoder.DecodeThroughChain(au, out.data(), &length));
  const AudioFormatRecord stereo{2, 48000, 16, 1, 3};
  // With a stage in the chain the same count has to be caught before the result is accepted, so
  // both the empty and the filled chain are tried.
  ASSERT_TRUE(decoder.AddPostProcessor(PostProcKind::kDynamicRange, stereo, stereo));
  length = out.size();
  EXPECT_FALSE(decoder.DecodeThroughChain(au, out.data(), &length));
}

}  // namespace
}  // namespace kelto
