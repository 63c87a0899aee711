#include "codecs/dts/dts_hd_audio_decoder.h"

#include <gtest/gtest.h>

#include "codecs/dts/dts_au_assembler.h"
#include "support/bytes.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto {
namespace {

using namespace kelto::testing;

void Request(AudioAUDec& decoder, const AudioFormatRecord& format) {
  decoder.SetProperty(DecProp_Channels, format.channels);
  decoder.SetProperty(DecProp_SampleRate, format.sampleRate);
  decoder.SetProperty(DecProp_BitsPerSample, format.bitsPerSample);
  decoder.SetProperty(DecProp_ChannelMask, format.channelMask);
}

std::vector<uint8_t> DecodeAll(AudioAUDec& decoder, const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint8_t> pcm, out(4096 * 8 * 3);
  for (const auto& au : aus) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (!decoder.DecodeThroughChain(*au, out.data(), &length)) {
      ADD_FAILURE() << "an AU did not decode";
      break;
    }
    pcm.insert(pcm.end(), out.begin(), out.begin() + length);
  }
  return pcm;
}

// Interleaved samples of `width` bytes as integers, channels reordered by `order` (our channel i
// is their channel order[i]).
std::vector<int32_t> Samples(ConstBytes bytes, int width, const std::vector<int>& order = {}) {
  std::vector<int32_t> out(bytes.size() / width);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* at = &bytes[i * width];
    out[i] = width == 2   ? LoadSample<2>(at)
             : width == 3 ? LoadSample<3>(at)
                          : LoadSample<4>(at) >> 8;
  }
  if (order.empty()) return out;
  std::vector<int32_t> reordered(out.size());
  const size_t n = order.size();
  for (size_t f = 0; f + n <= out.size(); f += n) {
    for (size_t c = 0; c < n; ++c) reordered[f + c] = out[f + size_t(order[c])];
  }
  return reordered;
}

int32_t MaxDiff(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int32_t largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  return largest;
}

TEST(DTSHDAudioDecoder, NegotiatesFewerChannelsButNeverAnotherRate) {
  DTSHDAudioDecoder decoder;
  const AudioFormatRecord in{6, 48000, 24, 512, 0x3F};
  AudioFormatRecord out;
  EXPECT_TRUE(decoder.NegotiateOutputFormat(in, {2, 48000, 16, 512, 0x3}, out));
  EXPECT_EQ(out, (AudioFormatRecord{2, 48000, 16, 512, 0x3}));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {8, 48000, 24, 512, 0x63F}, out));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {6, 96000, 24, 512, 0x3F}, out));
  // A lower rate is not delivered either: the remix stage converts, so the pitch stays right.
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {2, 44100, 16, 512, 0x3}, out));
  EXPECT_EQ(out.sampleRate, 48000u);
  EXPECT_TRUE(decoder.NegotiateOutputFormat(in, {6, 48000, 24, 512, 0x60F}, out));
}

struct Reference {
  const char* name;
  AudioFormatRecord request;  // of the stream's own layout, or its 5.1
  const char* ffmpeg_options;
  int width;      // bytes of ffmpeg's samples: 2, or 4 for 24-bit values in 32
  int tolerance;  // at the request's width
  std::vector<int> order;
};

// Every frame against ffmpeg's decode: the lossy ones within 1 LSB at 16 bits, the lossless ones
// exactly, and a 7.1 lossless stream as its 5.1.
TEST(DTSHDAudioDecoder, RealStreamsDecodeAsFfmpegDecodesThem) {
  const std::vector<Reference> references = {
      {"dts/androidx_core_51.dts", {6, 48000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_x96_51_24_96_1509.dts", {6, 96000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_xbr_51_24_48_3840.dts", {6, 48000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_xch_61_24_48_768.dts",
       {7, 48000, 16, 0, 0x13F},
       "",
       2,
       1,
       {0, 1, 2, 3, 5, 6, 4}},
      {"dts/dcadec_xll_51_24_48_768.dts", {6, 48000, 24, 0, 0x3F}, "-f s32le", 4, 0, {}},
      {"dts/dcadec_xll_51_16_192_768_0.dts", {6, 192000, 16, 0, 0x3F}, "", 2, 0, {}},
      // Its 5.1 is the core's.
      {"dts/androidx_ma_71.dts", {6, 48000, 16, 0, 0x3F}, "-core_only 1 -f s16le", 2, 1, {}},
  };
  for (const Reference& r : references) {
    const auto path = StreamPath(r.name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::string options = *r.ffmpeg_options ? r.ffmpeg_options : "-f s16le";
    const bool core_only = options.find("core_only") != std::string::npos;
    const std::string input = core_only ? "-core_only 1 -i " : "-i ";
    const std::string format = core_only ? "-f s16le" : options;
    const auto reference =
        RunCommand("ffmpeg -v quiet -f dts " + input + *path + " " + format + " -");
    if (!reference) GTEST_SKIP() << "no ffmpeg here";

    const std::vector<uint8_t> stream = ReadFile(*path);
    DTSAUAssembler assembler(true);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty()) << r.name;
    EXPECT_EQ(aus[0]->Format().channelMask, r.request.channelMask) << r.name;
    DTSHDAudioDecoder decoder;
    Request(decoder, r.request);
    const std::vector<uint8_t> pcm = DecodeAll(decoder, aus);
    const int our_width = r.request.bitsPerSample == 16 ? 2 : 3;
    const std::vector<int32_t> ours = Samples(pcm, our_width);
    const std::vector<int32_t> theirs = Samples(*reference, r.width, r.order);
    EXPECT_EQ(ours.size(), theirs.size()) << r.name;
    EXPECT_LE(MaxDiff(ours, theirs), r.tolerance) << r.name;
  }
}

TEST(DTSHDAudioDecoder, DownMixesAndKeepsItsConfigurationForAMaskChange) {
  const auto path = StreamPath("dts/androidx_core_51.dts");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  DTSAUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 4u);
  DTSHDAudioDecoder decoder;
  Request(decoder, {2, 48000, 16, 0, 0x3});
  std::vector<uint8_t> out(512 * 8 * 3);
  uint32_t length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[0], out.data(), &length));
  EXPECT_EQ(length, 2048u);
  EXPECT_EQ(decoder.CachedInterleaver(), 0);
  // A mask outside the fast layouts goes through the copier chain.
  Request(decoder, {4, 48000, 16, 0, 0x107});
  length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[1], out.data(), &length));
  EXPECT_EQ(length, 512u * 8);
  EXPECT_EQ(decoder.CachedInterleaver(), -1);
  // Too small an output is refused, and not written past.
  length = 100;
  out[100] = 0x5A;
  EXPECT_FALSE(decoder.DecodeThroughChain(*aus[2], out.data(), &length));
  EXPECT_EQ(out[100], 0x5A);
}

}  // namespace
}  // namespace kelto
