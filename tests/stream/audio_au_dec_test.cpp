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
  EXPECT_TRUE(decoder.NegotiateOutputFormat(stream, {6, 48000, 16, 0, 0x60F}, out));
  EXPECT_EQ(out, stream);
  EXPECT_FALSE(decoder.NegotiateOutputFormat(stream, {2, 48000, 16, 0, 3}, out));
  EXPECT_EQ(out, stream);
}

}  // namespace
}  // namespace kelto
