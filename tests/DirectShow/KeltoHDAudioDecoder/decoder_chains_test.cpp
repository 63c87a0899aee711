/*
 * Builds decoder chains for single stream types and checks their caps and flags, then plays PCM
 * and MPEG audio through them. The playing tests share one order: deliver a packet to the
 * assembler, signal the end of the stream, then pull access units until none is left and decode
 * each one. The remaining checks cover the channel limits of subtypes and the default frame
 * lengths.
 */
#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/media_subtypes.h"
#include "stream/lpcm_audio_decoder.h"

namespace kelto {
namespace {

// The fixed 48 kHz and 16 bits are what the block sizes in the tests below are worked out from.
InputFormat Input(StreamType stream, uint32_t channels) {
  InputFormat input;
  input.streamType = stream;
  input.channels = channels;
  input.sampleRate = 48000;
  input.bitsPerSample = 16;
  return input;
}

TEST(DecoderChains, RowsByStreamType) {
  struct Case {
    StreamType stream;
    uint32_t channels;
    bool built;
    uint32_t cap;
  };
  using enum StreamType;
  const FilterSettings settings;
  // With default settings, six channels of plain or DVD PCM are capped at 2, while Blu-ray LPCM
  // keeps its 6. The unknown type builds no chain, so its cap of 0 is never compared.
  for (const Case& c : {Case{kPcm, 6, true, 2}, Case{kDvdLpcm, 6, true, 2},
                        Case{kBdLpcm, 6, true, 6}, Case{kUnknown, 2, false, 0}}) {
    const InputFormat input = Input(c.stream, c.channels);
    const DecoderChain chain = CreateDecoderChain({settings, input});
    EXPECT_EQ(chain.Complete(), c.built) << static_cast<int>(c.stream);
    if (!chain.Complete()) continue;
    EXPECT_EQ(chain.rowCap, c.cap);
    EXPECT_FALSE(chain.compressed);
    EXPECT_FALSE(chain.spdifOutput);
  }
}

TEST(DecoderChains, PlainPcmRowCopiesTheSamples) {
  const FilterSettings settings;
  const InputFormat input = Input(StreamType::kPcm, 2);
  DecoderChain chain = CreateDecoderChain({settings, input});
  ASSERT_TRUE(chain.Complete());

  // A sixtieth of a second at 48 kHz is 800 sample frames, each of 4 bytes in 16-bit stereo, so
  // this makes 9600 bytes.
  std::vector<uint8_t> pcm(800 * 4 * 3);  // three sixtieths of a second
  // The first term alone repeats every 256 bytes, which would make the first and third blocks,
  // 6400 bytes apart, identical. The second term shifts the pattern, so a swapped or repeated
  // block shows up.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + i / 251);
  auto packet = MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(pcm)),
                                             StreamingProps{.timeValid = true});
  ASSERT_TRUE(chain.assembler->Deliver(packet));
  chain.assembler->SetProperty(AsmProp_EndOfStream, 1);

  std::vector<uint8_t> decoded;
  std::vector<uint8_t> block(800 * 4);
  while (CountedPtr<AUBase> au = chain.assembler->GetNextAU()) {
    // The length goes in as the room in the block and comes back as the bytes written, so it is
    // set anew for each unit.
    uint32_t length = static_cast<uint32_t>(block.size());
    ASSERT_TRUE(chain.decoder->DecodeThroughChain(*au, block.data(), &length));
    decoded.insert(decoded.end(), block.begin(), block.begin() + length);
  }
  // Equality covers the total length too, so a block lost or played twice also fails.
  EXPECT_EQ(decoded, pcm);
}

// TrueHD and MLP take as many channels as both the format's option and the output setting allow.
TEST(DecoderChains, TrueHdRowIsCappedByItsOptionAndTheOutputSetting) {
  struct Case {
    uint32_t outputSetting, trueHdOption, cap;
  };
  // The cap is the smaller of the two layouts' channel counts: 7.1 with 5.1 gives 6, and stereo on
  // either side gives 2.
  for (const Case& c : {Case{kOutput7_1, kOutput7_1, 8}, Case{kOutput5_1, kOutput7_1, 6},
                        Case{kOutput7_1, kOutputStereo, 2}, Case{kOutputStereo, kOutput7_1, 2}}) {
    FilterSettings settings;
    settings.OutputSetting = c.outputSetting;
    settings.TrueHDOutputOptions = c.trueHdOption;
    const InputFormat input = Input(StreamType::kTrueHd, 8);
    const DecoderChain chain = CreateDecoderChain({settings, input});
    ASSERT_TRUE(chain.Complete());
    EXPECT_EQ(chain.rowCap, c.cap) << c.outputSetting << " " << c.trueHdOption;
    EXPECT_TRUE(chain.compressed);
    EXPECT_FALSE(chain.spdifOutput);
  }
}

// Every MPEG audio stream type frames and decodes with our own pair; its row caps at the MPEG
// option's layout, which the subtype's limit then takes to two channels.
TEST(DecoderChains, MpegAudioRowsDecodeLayerTwo) {
  using enum StreamType;
  FilterSettings settings;
  settings.MPEGOuputOptions = 11;
  for (const StreamType stream :
       {kMpegLayer1, kMpegLayer2, kMpegLayer3, kMpeg2Audio, kMpeg1Audio}) {
    DecoderChain chain = CreateDecoderChain({settings, Input(stream, 2)});
    ASSERT_TRUE(chain.Complete()) << static_cast<int>(stream);
    EXPECT_TRUE(chain.compressed);
    // The row's own cap may be higher; the smaller of it and the subtype's limit is what must come
    // to 2.
    EXPECT_EQ(std::min(chain.rowCap, SubtypeChannelLimit(kSubtypeMpegTag)), 2u);

    // Two silent 48 kHz, 128 kbit/s stereo frames.
    std::vector<uint8_t> stream_bytes(2 * 384, 0);
    // A Layer II frame holds 1152 samples, so at 128 kbit/s and 48 kHz it takes 1152 / 8 * 128000
    // / 48000 = 384 bytes. The second header must therefore start at byte 384.
    for (size_t at : {size_t{0}, size_t{384}}) {
      const uint8_t header[] = {0xFF, 0xFD, 0x84, 0x04};
      std::copy(std::begin(header), std::end(header), stream_bytes.begin() + at);
    }
    auto packet = MakeCounted<StreamingBuffer>(
        MakeCounted<BufferContainer>(ConstBytes(stream_bytes)), StreamingProps{.timeValid = true});
    ASSERT_TRUE(chain.assembler->Deliver(packet));
    chain.assembler->SetProperty(AsmProp_EndOfStream, 1);
    size_t frames = 0;
    // One decoded frame: 1152 samples for each of two channels at 2 bytes, 4608 bytes in all.
    std::vector<uint8_t> block(1152 * 4);
    while (CountedPtr<AUBase> au = chain.assembler->GetNextAU()) {
      uint32_t length = static_cast<uint32_t>(block.size());
      ASSERT_TRUE(chain.decoder->DecodeThroughChain(*au, block.data(), &length));
      EXPECT_EQ(length, block.size());
      ++frames;
    }
    // Counting the frames guards against a loop that ends early, or never runs and so checks
    // nothing.
    EXPECT_EQ(frames, 2u);
  }
}

TEST(DecoderChains, LimitsAndFrameLengths) {
  EXPECT_EQ(SubtypeChannelLimit(MEDIASUBTYPE_MPEG1Payload), 2u);
  EXPECT_EQ(SubtypeChannelLimit(kSubtypeMpegTag), 2u);
  EXPECT_EQ(SubtypeChannelLimit(MEDIASUBTYPE_DOLBY_AC3), 8u);
  // The PCM types use a sixtieth of a second, 48000 / 60 = 800 and 44100 / 60 = 735, whereas AC-3
  // has its fixed 1536 samples, six blocks of 256. An unknown type gives 0.
  EXPECT_EQ(DefaultSamplesPerFrame(StreamType::kPcm, 48000), 800u);
  EXPECT_EQ(DefaultSamplesPerFrame(StreamType::kBdLpcm, 44100), 735u);
  EXPECT_EQ(DefaultSamplesPerFrame(StreamType::kAc3, 48000), 1536u);
  EXPECT_EQ(DefaultSamplesPerFrame(StreamType::kUnknown, 48000), 0u);
}

}  // namespace
}  // namespace kelto
