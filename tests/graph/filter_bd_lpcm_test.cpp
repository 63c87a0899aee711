// Blu-ray LPCM through the built module, held to ffmpeg: every layout that its pcm_bluray encoder
// takes, at 16 and 24 bits, in an m2ts file (make_bd_lpcm_streams.sh, on the host, into the folder
// that QUORVANTEL_BD_LPCM names), played as PES packets and as their payloads in plain samples,
// comes out as ffmpeg's decode of the same file, sample for sample, in the layout of its headers,
// and timed from the first packet's stamp on without gap or overlap, whether a splitter stamps
// every packet with its presentation time or the first alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "support/audio_format.h"
#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/graph/filter_graph.h"

namespace kelto {
namespace {

constexpr char kFolder[] = "QUORVANTEL_BD_LPCM";
constexpr uint32_t kRate = 48000;
constexpr REFERENCE_TIME kFirstStamp = 10'000'000;

struct Case {
  std::string name;
  uint32_t mask = 0;
  uint32_t bits = 0;
};

std::vector<Case> ReadCases() {
  const std::vector<uint8_t> text = ReadTestFile(kFolder, "cases.txt");
  std::istringstream in(std::string(text.begin(), text.end()));
  std::vector<Case> cases;
  for (Case c; in >> c.name >> std::hex >> c.mask >> std::dec >> c.bits;) cases.push_back(c);
  return cases;
}

// A PES packet's presentation time stamp, in 90 kHz units (ISO/IEC 13818-1, 2.4.3.7).
std::optional<int64_t> PesTimeStamp(ConstBytes packet) {
  if (packet.size() < 14 || !(packet[7] & 0x80)) return std::nullopt;
  const ConstBytes pts = packet.subspan(9, 5);
  return int64_t{pts[0] >> 1 & 7} << 30 | int64_t{pts[1]} << 22 | int64_t{pts[2] >> 1} << 15 |
         int64_t{pts[3]} << 7 | int64_t{pts[4] >> 1};
}

// The stream as a splitter hands it on: each PES packet whole, or its payload as a plain sample,
// under a media type that states the stream's channels, rate and width. The first sample is stamped
// kFirstStamp; with `every_packet` each one after it too, at its presentation time.
SourceOptions BdLpcmSource(const std::vector<std::vector<uint8_t>>& packets, bool pes,
                           bool every_packet, const Case& c) {
  SourceOptions options;
  options.type.majortype = pes ? MEDIATYPE_MPEG2_PES : MEDIATYPE_Audio;
  options.type.subtype = MEDIASUBTYPE_BD_LPCM_AUDIO;
  options.type.bFixedSizeSamples = FALSE;
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(ChannelMaskBitCount(c.mask));
  wave.nSamplesPerSec = kRate;
  wave.wBitsPerSample = static_cast<WORD>(c.bits);
  wave.nBlockAlign = static_cast<WORD>(wave.nChannels * c.bits / 8);
  wave.nAvgBytesPerSec = kRate * wave.nBlockAlign;
  options.type.SetWaveFormat(wave);
  const int64_t first_pts = PesTimeStamp(packets.front()).value_or(0);
  for (const std::vector<uint8_t>& packet : packets) {
    SourceChunk chunk;
    const ConstBytes bytes = pes ? ConstBytes(packet) : testing::PesPayload(packet);
    chunk.bytes.assign(bytes.begin(), bytes.end());
    const std::optional<int64_t> pts = PesTimeStamp(packet);
    chunk.timeValid = options.chunks.empty() || (every_packet && pts);
    if (chunk.timeValid)
      chunk.start = kFirstStamp + (pts.value_or(first_pts) - first_pts) * 1000 / 9;
    options.chunks.push_back(std::move(chunk));
  }
  return options;
}

class FilterBdLpcmTest : public SettingsGraphTest {};

TEST_F(FilterBdLpcmTest, EveryLayoutPlaysAsFfmpegDecodesIt) {
  const std::vector<Case> cases = ReadCases();
  if (cases.empty()) GTEST_SKIP() << kFolder << " names no Blu-ray LPCM streams";
  // The S/PDIF setting, with nothing to pass through, keeps the stream's own layout.
  StoredSettings settings{
      {"UseSystemOutputSettings", 0}, {"OutputSetting", kOutputSpdif}, {"SPDIFMode", 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> m2ts = ReadTestFile(kFolder, c.name);
    const std::vector<uint8_t> expected = ReadTestFile(kFolder, c.name + ".pcm");
    const std::vector<std::vector<uint8_t>> packets = testing::M2tsPesPackets(m2ts);
    ASSERT_GT(packets.size(), 10u) << c.name;
    ASSERT_FALSE(expected.empty()) << c.name;
    const uint32_t channels = ChannelMaskBitCount(c.mask);
    ASSERT_TRUE(PesTimeStamp(packets.front())) << c.name;
    const uint32_t frame_bytes = channels * c.bits / 8;
    for (const auto& [pes, every_packet] : {std::pair{true, true}, std::pair{true, false},
                                            std::pair{false, true}, std::pair{false, false}}) {
      SCOPED_TRACE(c.name + (pes ? " as PES" : " as plain samples") +
                   (every_packet ? ", every packet stamped" : ", the first alone stamped"));
      FilterGraph graph(Module(), BdLpcmSource(packets, pes, every_packet, c), {});
      ASSERT_EQ(graph.connected, S_OK);
      ASSERT_TRUE(graph.PlayToEnd());
      const auto wave =
          ReadWaveFormat<WAVEFORMATEXTENSIBLE>(graph.sink->Format(), sizeof(WAVEFORMATEX));
      ASSERT_TRUE(wave);
      EXPECT_EQ(wave->Format.nChannels, channels);
      EXPECT_EQ(wave->Format.wBitsPerSample, c.bits);
      // Mono and stereo may be announced as the front pair's speakers.
      if (channels > 2) {
        ASSERT_EQ(wave->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(wave->dwChannelMask, c.mask);
      }
      const std::vector<uint8_t> played = graph.sink->Bytes();
      EXPECT_EQ(played.size(), expected.size());
      const auto differs =
          std::mismatch(played.begin(), played.end(), expected.begin(), expected.end());
      EXPECT_TRUE(differs.first == played.end() && differs.second == expected.end())
          << "from sample frame " << (differs.first - played.begin()) / frame_bytes;

      const std::vector<ReceivedSample> samples = graph.sink->Samples();
      ASSERT_FALSE(samples.empty());
      EXPECT_EQ(samples.front().start, kFirstStamp);
      EXPECT_TRUE(ContiguousTimes(samples));
      const auto mistimed = std::find_if(samples.begin(), samples.end(), [&](const auto& s) {
        return s.stop - s.start != FramesToTime(s.length / frame_bytes, kRate);
      });
      EXPECT_TRUE(mistimed == samples.end())
          << "sample " << mistimed - samples.begin() << " of " << mistimed->length << " bytes runs "
          << mistimed->start << " to " << mistimed->stop;
    }
  }
}

}  // namespace
}  // namespace kelto
