// Blu-ray LPCM through the chain the filter builds for it, against ffmpeg: its pcm_bluray encoder
// makes an m2ts file in each layout it takes, and its decode of that file is the reference. The
// elementary stream reaches the chain as the input pin hands it on: PES packets unpacked as the
// pin unpacks them, or the packets' payloads as plain samples.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/input_unpacking.h"
#include "platform/media_subtypes.h"
#include "stream/lpcm_audio_decoder.h"
#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto {
namespace {

using namespace kelto::testing;

struct Decoded {
  std::vector<uint8_t> pcm;
  AudioFormatRecord format;  // as the first AU announced it
  bool announced = false;
};

// Each sample's payloads go to the chain as packets with a time stamp, as the filter makes them;
// every AU is decoded as it comes.
Decoded PlayThroughChain(const InputFormat& input,
                         const std::vector<std::vector<ConstBytes>>& samples) {
  const FilterSettings settings;
  DecoderChain chain = CreateDecoderChain({settings, input});
  Decoded decoded;
  if (!chain.Complete()) return decoded;
  const LPCMFormat lpcm{input.bitsPerSample, input.channels, input.sampleRate,
                        input.bitsPerSample, input.channels, input.sampleRate};
  chain.decoder->Init(&lpcm, 0);
  std::vector<uint8_t> out(size_t{1} << 17);
  auto take = [&] {
    while (CountedPtr<AUBase> au = chain.assembler->GetNextAU()) {
      if (!decoded.announced) {
        decoded.format = au->Format();
        decoded.announced = au->mediaTypeChanged;
      }
      // As much room as the filter gives: the AU's sample frames in the output's layout.
      const AudioFormatRecord& format = au->Format();
      auto length = format.samplesPerBlock * format.channels * (format.bitsPerSample / 8);
      ASSERT_TRUE(chain.decoder->DecodeThroughChain(*au, out.data(), &length));
      decoded.pcm.insert(decoded.pcm.end(), out.begin(), out.begin() + length);
    }
  };
  int64_t time = 0;
  for (const std::vector<ConstBytes>& payloads : samples) {
    for (size_t i = 0; i < payloads.size(); ++i) {
      StreamingProps props{.start = time, .timeValid = i == 0};
      chain.assembler->Deliver(
          MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(payloads[i]), props));
      take();
    }
    chain.assembler->ReleasePackets();
    time += 50000;  // the times only need to move on
  }
  chain.assembler->SetProperty(AsmProp_EndOfStream, 1);
  take();
  return decoded;
}

// ffmpeg's samples at 16 bits, or the top 24 bits of its 32-bit ones, little-endian.
std::vector<uint8_t> AsOurWidth(const std::vector<uint8_t>& reference, uint32_t bits) {
  if (bits == 16) return reference;
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 4 <= reference.size(); i += 4) {
    out.insert(out.end(), reference.begin() + i + 1, reference.begin() + i + 4);
  }
  return out;
}

// The first sample frame from which two runs differ, or -1.
long FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                     size_t frame_bytes) {
  const size_t common = std::min(ours.size(), theirs.size());
  for (size_t i = 0; i < common; ++i) {
    if (ours[i] != theirs[i]) return static_cast<long>(i / frame_bytes);
  }
  return ours.size() == theirs.size() ? -1 : static_cast<long>(common / frame_bytes);
}

InputFormat BdLpcmInput(InputPackaging packaging, uint32_t channels, uint32_t rate, uint32_t bits,
                        uint32_t mask) {
  InputFormat input;
  input.packaging = packaging;
  input.subtype = MEDIASUBTYPE_BD_LPCM_AUDIO;
  input.streamType = StreamType::kBdLpcm;
  input.channels = channels;
  input.sampleRate = rate;
  input.bitsPerSample = bits;
  input.channelMask = mask;
  input.substreamHeaderBytes = SubstreamHeaderBytes(MEDIASUBTYPE_BD_LPCM_AUDIO);
  return input;
}

// Every layout that ffmpeg's pcm_bluray takes, at both of its widths, equals ffmpeg's decode
// sample for sample, fed as PES packets and as plain samples, and is announced in its own layout
// whatever the media type said. The same samples without headers play in the media type's layout.
TEST(BdLpcmChain, EqualsFfmpegsDecodeInEveryLayout) {
  struct Case {
    const char* layout;
    uint32_t mask, bits, rate;
  };
  std::vector<Case> cases;
  for (const auto& [name, mask] : std::initializer_list<std::pair<const char*, uint32_t>>{
           {"mono", 0x4},
           {"stereo", 0x3},
           {"3.0", 0x7},
           {"3.0(back)", 0x103},
           {"4.0", 0x107},
           {"quad(side)", 0x603},
           {"5.0(side)", 0x607},
           {"5.1(side)", 0x60F},
           {"7.0", 0x637},
           {"7.1", 0x63F},
       }) {
    for (const uint32_t bits : {16u, 24u}) cases.push_back({name, mask, bits, 48000});
  }
  cases.push_back({"5.1(side)", 0x60F, 24, 96000});
  cases.push_back({"stereo", 0x3, 16, 192000});

  for (const Case& c : cases) {
    const uint32_t channels = ChannelMaskBitCount(c.mask);
    const uint32_t bits = c.bits;
    // A tone of its own in each channel, so that no two channels could stand in for each other.
    std::string tones;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      tones += ch ? "|" : "";
      tones +=
          std::to_string(0.1 + 0.08 * ch) + "*sin(2*PI*" + std::to_string(300 + 170 * ch) + "*t)";
    }
    const std::string where = std::string(c.layout) + " at " + std::to_string(bits) + " bits, " +
                              std::to_string(c.rate) + " Hz";
    SCOPED_TRACE(where);
    const std::string file =
        TempPath("bd_lpcm_" + std::to_string(c.mask) + "_" + std::to_string(bits) + "_" +
                 std::to_string(c.rate) + ".m2ts");
    const std::string sample_format = bits == 16 ? "s16" : "s32";
    std::string encode = "ffmpeg -v quiet -y -f lavfi -i 'aevalsrc=";
    encode += tones;
    encode += ":s=" + std::to_string(c.rate);
    encode += ":d=0.3:c=";
    encode += c.layout;
    encode += "' -c:a pcm_bluray -sample_fmt " + sample_format;
    encode += " -f mpegts -mpegts_m2ts_mode 1 '" + file + "' && echo ok";
    const auto made = RunCommand(encode);
    std::string decode = "ffmpeg -v quiet -i '" + file + "' -f ";
    decode += sample_format + "le -";
    const auto reference = RunCommand(decode);
    if (!made || !reference) GTEST_SKIP() << "no ffmpeg here";
    const std::vector<uint8_t> expected = AsOurWidth(*reference, bits);
    const size_t frame_bytes = size_t{channels} * (bits / 8);
    ASSERT_GT(expected.size(), frame_bytes * c.rate / 5);

    const std::vector<uint8_t> m2ts = ReadFile(file);
    const std::vector<std::vector<uint8_t>> pes = M2tsPesPackets(m2ts);
    ASSERT_GT(pes.size(), 10u);
    std::vector<std::vector<ConstBytes>> as_pes, as_plain;
    for (const std::vector<uint8_t>& packet : pes) {
      as_pes.push_back(SplitPesPackets(packet, SubstreamHeaderBytes(MEDIASUBTYPE_BD_LPCM_AUDIO)));
      as_plain.push_back({PesPayload(packet)});
    }
    // A media type that knows nothing of the stream's layout.
    for (const auto& [packaging, samples] :
         {std::pair{InputPackaging::kPes, as_pes}, std::pair{InputPackaging::kPlain, as_plain}}) {
      SCOPED_TRACE(packaging == InputPackaging::kPes ? "PES" : "plain");
      const Decoded decoded =
          PlayThroughChain(BdLpcmInput(packaging, 2, 48000, 16, kLayoutStereo), samples);
      EXPECT_TRUE(decoded.announced);
      EXPECT_EQ(decoded.format.channels, channels);
      EXPECT_EQ(decoded.format.channelMask, c.mask);
      EXPECT_EQ(decoded.format.sampleRate, c.rate);
      EXPECT_EQ(decoded.format.bitsPerSample, bits);
      EXPECT_EQ(FirstDifference(decoded.pcm, expected, frame_bytes), -1);
    }

    // Big-endian samples in the media type's layout, with no header to say otherwise.
    std::vector<uint8_t> headerless(expected.size());
    const size_t width = bits / 8;
    for (size_t i = 0; i + width <= expected.size(); i += width) {
      for (size_t b = 0; b < width; ++b) headerless[i + b] = expected[i + width - 1 - b];
    }
    const Decoded plain =
        PlayThroughChain(BdLpcmInput(InputPackaging::kPlain, channels, c.rate, bits, c.mask),
                         {{ConstBytes(headerless)}});
    EXPECT_EQ(plain.format.channelMask, c.mask);
    EXPECT_EQ(FirstDifference(plain.pcm, expected, frame_bytes), -1);
  }
}

}  // namespace
}  // namespace kelto
