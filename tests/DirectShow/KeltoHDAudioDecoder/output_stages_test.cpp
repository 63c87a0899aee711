#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

// Produces the AU's length in a fixed format, whatever it is asked for, and answers the
// negotiation as it is told to: a stand-in for a decoder that misreports what it delivers.
class FixedFormatDecoder final : public AudioAUDec {
 public:
  FixedFormatDecoder(bool answer, AudioFormatRecord produces)
      : answer_(answer), produces_(produces) {}

  bool NegotiateOutputFormat(const AudioFormatRecord&, const AudioFormatRecord&,
                             AudioFormatRecord& out) override {
    out = produces_;
    return answer_;
  }

  bool Decode(const uint8_t*, uint32_t, uint8_t* out, uint32_t* out_length, AUBase* au) override {
    const AudioFormatRecord& stream = au->Format();
    const uint64_t frames =
        uint64_t{stream.samplesPerBlock} * produces_.sampleRate / stream.sampleRate;
    const uint32_t frame = produces_.channels * BytesPerSample(produces_.bitsPerSample);
    const auto bytes = static_cast<uint32_t>(frames * frame);
    if (bytes > *out_length) return false;
    for (uint32_t i = 0; i < bytes; i += 2) Store<int16_t>(out + i, int16_t(i % 4000 - 2000));
    *out_length = bytes;
    return true;
  }

 private:
  bool answer_;
  AudioFormatRecord produces_;
};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

TEST(OutputStages, WhatTheDecoderSaysItProducesIsConvertedToTheOutput) {
  struct Case {
    const char* what;
    AudioFormatRecord stream, target;
    bool answer;
    AudioFormatRecord says;
    size_t stages;
  };
  const AudioFormatRecord at44{2, 44100, 16, 1536, 0x3};
  const AudioFormatRecord at48{2, 48000, 16, 1536, 0x3};
  const AudioFormatRecord at48x24{2, 48000, 24, 1536, 0x3};
  const AudioFormatRecord six{6, 48000, 16, 1536, 0x3F};
  // Four channels with a centre speaker in front and one behind, and the same four channels on
  // the quadraphonic speakers: the centres must be folded, not played from one corner each.
  const AudioFormatRecord three_one{4, 48000, 16, 1536, kLayout3_1};
  const AudioFormatRecord quad{4, 48000, 16, 1536, kLayoutQuad};
  // Eight channels whose front pair of centre is played by the side pair.
  const AudioFormatRecord wide{8, 48000, 16, 1536, kLayout7_1Wide};
  const AudioFormatRecord sides{8, 48000, 16, 1536, kLayout7_1};
  for (const Case& c : {
           Case{"converts as asked", at48, at44, true, at44, 0},
           Case{"declines and keeps the stream's rate", at48, at44, false, at48, 1},
           Case{"agrees yet keeps the stream's rate", at48, at44, true, at48, 1},
           Case{"agrees yet keeps 24 bits", at48x24, at48, true, at48x24, 1},
           Case{"agrees yet keeps six channels", six, at48, true, six, 1},
           Case{"not asked, as the stream has the output's format", at48, at48, true, at48, 0},
           Case{"keeps its own speakers", three_one, quad, true, three_one, 1},
           Case{"writes the other speakers itself", three_one, quad, true, quad, 0},
           Case{"not asked, as the output relabels the stream", wide, sides, false, wide, 0},
       }) {
    SCOPED_TRACE(c.what);
    FixedFormatDecoder decoder(c.answer, c.says);
    const AudioFormatRecord& stream = c.stream;
    AudioFormatRecord decoder_output;
    ASSERT_TRUE(ArrangeOutputStages(decoder, {stream, c.target, false}, decoder_output));
    // As the filter tells the decoder what it is to produce.
    decoder.SetProperty(DecProp_Channels, decoder_output.channels);
    decoder.SetProperty(DecProp_SampleRate, decoder_output.sampleRate);
    decoder.SetProperty(DecProp_BitsPerSample, decoder_output.bitsPerSample);
    EXPECT_EQ(decoder.PostProcessorCount(), c.stages);
    EXPECT_EQ(decoder_output, c.stages ? c.says : c.target);
    EXPECT_EQ(decoder.OutputSampleRate(), c.target.sampleRate);
    EXPECT_EQ(decoder.OutputChannels(), c.target.channels);
    EXPECT_EQ(decoder.OutputBitsPerSample(), c.target.bitsPerSample);

    // The block is sized for the output's format, as the filter sizes its buffers; a guard band
    // behind it shows that nothing writes past it.
    const uint32_t frames =
        OutputBlockFrames(stream.samplesPerBlock, stream.sampleRate, c.target.sampleRate);
    const size_t capacity =
        size_t{frames} * c.target.channels * BytesPerSample(c.target.bitsPerSample);
    std::vector<uint8_t> out(capacity + kGuardBytes, kGuard);
    const std::vector<uint8_t> in(16);
    AUBase au(MakeCounted<BufferContainer>(ConstBytes(in)), {}, stream);
    uint32_t length = static_cast<uint32_t>(capacity);
    ASSERT_TRUE(decoder.DecodeThroughChain(au, out.data(), &length));
    EXPECT_GT(length, capacity * 9 / 10);
    EXPECT_LE(length, capacity);
    EXPECT_TRUE(
        std::all_of(out.begin() + capacity, out.end(), [](uint8_t b) { return b == kGuard; }));
  }
}

TEST(OutputStages, NoChainReachesTheOutputFromAnAbsurdFormat) {
  // A block of 2^24 frames of eight 32-bit channels is past what any stage buffers.
  FixedFormatDecoder decoder(true, {8, 48000, 32, 1u << 24, 0xFF});
  AudioFormatRecord decoder_output;
  EXPECT_FALSE(ArrangeOutputStages(decoder, {{2, 48000, 16, 1536, 3}, {2, 44100, 16, 1536, 3}},
                                   decoder_output));
  EXPECT_EQ(decoder.PostProcessorCount(), 0u);
}

}  // namespace
}  // namespace kelto
