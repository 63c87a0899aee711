// ADTS AAC through the built module: the filter finds aacadec.dll in its own folder, and what the
// renderer gets is what the engine's AAC decoder makes of the stream (held to ffmpeg's decode by
// its own tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/mc_aac_audio_decoder.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterAacTest : public GraphTest {};

// The module lies beside the test program as it lies beside the filter.
std::vector<uint8_t> EngineDecode(const std::vector<uint8_t>& stream) {
  AACAUAssembler assembler;
  MCAACAudioDecoder decoder("graph_tests.exe");
  assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                 StreamingProps{.timeValid = true}));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  std::vector<uint8_t> pcm, out(1024 * 8 * 2);
  while (auto au = assembler.GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (decoder.DecodeThroughChain(*au, out.data(), &length)) {
      pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
  }
  return pcm;
}

TEST_F(FilterAacTest, PlaysAsTheEngineDecodes) {
  const char* root = std::getenv("QUORVANTEL_STREAMS");
  if (!root || !*root) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadStream("aac/music_lc_20_48k.aac");
  ASSERT_FALSE(stream.empty());

  FilterGraph graph(Module(), ElementarySource(stream, kSubtypeAac), {});
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  const auto format = ReadWaveFormat<WAVEFORMATEX>(graph.sink->Format(), sizeof(WAVEFORMATEX));
  ASSERT_TRUE(format);
  EXPECT_EQ(format->nChannels, 2);
  EXPECT_EQ(format->nSamplesPerSec, 48000u);
  EXPECT_EQ(format->wBitsPerSample, 16);
  const std::vector<uint8_t> played = graph.sink->Bytes();
  const std::vector<uint8_t> expected = EngineDecode(stream);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
  EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
}

// Streams whose layout lies in a program configuration element of their first frame alone, from
// ffmpeg's encoder, with ffmpeg's decode of each (make_decode_streams.sh, into the folder that
// QUORVANTEL_DECODE_STREAMS names).
constexpr char kAacFolder[] = "QUORVANTEL_DECODE_STREAMS";
constexpr uint32_t kRate = 48000;
constexpr size_t kFrameSamples = 1024;
constexpr size_t kSeekFrame = 24;  // of 48

struct PceStream {
  const char* name;
  uint32_t channels;
};
constexpr PceStream kPceStreams[] = {{"pce_quad", 4}, {"pce_hexagonal", 6}};

REFERENCE_TIME FrameTime(size_t frame) {
  return static_cast<REFERENCE_TIME>(frame * kFrameSamples * 10000000 / kRate);
}

// One ADTS frame a chunk, each stamped with its time, from frame `first` on. The length is the
// 13 bits that the header's fourth to sixth bytes hold (ISO/IEC 13818-7 clause 6.2).
SourceOptions FrameChunks(const std::vector<uint8_t>& stream, size_t first = 0) {
  SourceOptions options = ElementarySource({}, kSubtypeAac);
  for (size_t at = 0, frame = 0; at + 7 <= stream.size(); ++frame) {
    const size_t length = (stream[at + 3] & 3u) << 11 | stream[at + 4] << 3 | stream[at + 5] >> 5;
    if (length < 7 || at + length > stream.size()) break;
    if (frame >= first) {
      SourceChunk chunk;
      chunk.bytes.assign(stream.begin() + at, stream.begin() + at + length);
      chunk.timeValid = true;
      chunk.start = FrameTime(frame);
      options.chunks.push_back(std::move(chunk));
    }
    at += length;
  }
  return options;
}

// 16-bit little-endian samples that differ from ffmpeg's decode by one step at most.
::testing::AssertionResult WithinOneStep(std::span<const uint8_t> played,
                                         std::span<const uint8_t> reference) {
  if (played.size() != reference.size()) {
    return ::testing::AssertionFailure()
           << played.size() << " bytes played, ffmpeg decodes " << reference.size();
  }
  for (size_t at = 0; at + 2 <= played.size(); at += 2) {
    const int a = static_cast<int16_t>(played[at] | played[at + 1] << 8);
    const int b = static_cast<int16_t>(reference[at] | reference[at + 1] << 8);
    if (std::abs(a - b) > 1) {
      return ::testing::AssertionFailure()
             << "sample " << at / 2 << " is " << a << ", ffmpeg decodes " << b;
    }
  }
  return ::testing::AssertionSuccess();
}

// What the sink received from the last sample that marks a break on, and that sample's start.
std::vector<uint8_t> AfterLastBreak(const WavSink& sink, REFERENCE_TIME* start) {
  const std::vector<uint8_t> bytes = sink.Bytes();
  size_t offset = 0, at = 0;
  *start = -1;
  for (const ReceivedSample& sample : sink.Samples()) {
    if (sample.discontinuity) {
      offset = at;
      *start = sample.start;
    }
    at += static_cast<size_t>(sample.length);
  }
  return {bytes.begin() + static_cast<ptrdiff_t>(std::min(offset, bytes.size())), bytes.end()};
}

std::optional<WAVEFORMATEXTENSIBLE> ExtensibleFormat(const WavSink& sink) {
  return ReadWaveFormat<WAVEFORMATEXTENSIBLE>(sink.Format(), sizeof(WAVEFORMATEXTENSIBLE));
}

class FilterAacLayoutTest : public SettingsGraphTest {
 protected:
  // Every channel of the layout reaches the sink, in its own speaker: 6.1 has a place for each
  // speaker of both layouts.
  void SetUp() override {
    SettingsGraphTest::SetUp();
    SettingsKey::Store(
        {{"UseSystemOutputSettings", 0}, {"SPDIFMode", 0}, {"OutputSetting", kOutput6_1}});
  }
};

// The layout belongs to the stream: after a seek into the frames that do not carry it, whether
// while running or after a stop, the stream plays on in its own speakers, as ffmpeg decodes it.
// The first frame after the seek starts without the one before it to overlap, so the comparison
// begins with the second.
TEST_F(FilterAacLayoutTest, LayoutOfTheFirstFrameHoldsAfterASeek) {
  for (const PceStream& s : kPceStreams) {
    const std::vector<uint8_t> stream = ReadTestFile(kAacFolder, std::string(s.name) + ".aac");
    const std::vector<uint8_t> reference = ReadTestFile(kAacFolder, std::string(s.name) + ".pcm");
    if (stream.empty()) GTEST_SKIP() << kAacFolder << " names no AAC streams";
    const size_t frame_bytes = kFrameSamples * s.channels * 2;
    ASSERT_EQ(reference.size() % frame_bytes, 0u) << s.name;
    const size_t frames = reference.size() / frame_bytes;
    ASSERT_GT(frames, kSeekFrame + 2) << s.name;

    for (const bool while_running : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << s.name << (while_running ? ", seek while running" : ", seek, stopped"));
      SinkOptions slow;
      slow.afterReceive = [](size_t) { Sleep(5); };  // so that the seek lands inside the play
      FilterGraph graph(Module(), FrameChunks(stream), slow);
      ASSERT_EQ(graph.connected, S_OK);
      std::optional<WAVEFORMATEXTENSIBLE> before;
      if (while_running) {
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        for (int wait = 0; wait < 2000 && graph.sink->SampleCount() < 8; ++wait) Sleep(1);
        before = ExtensibleFormat(*graph.sink.get());
        graph.source->Restart(kSeekFrame);
        EXPECT_TRUE(graph.WaitForEnd());
        EXPECT_EQ(graph.Stop(), S_OK);
      } else {
        ASSERT_TRUE(graph.PlayToEnd());
        EXPECT_TRUE(WithinOneStep(graph.sink->Bytes(), reference)) << "the first play";
        before = ExtensibleFormat(*graph.sink.get());
        graph.sink->ClearReceived();
        graph.source->Restart(kSeekFrame);
        ASSERT_TRUE(graph.PlayToEnd());
      }

      // The speakers that the output rules give the layout, before the seek and after it.
      ASSERT_TRUE(before);
      EXPECT_EQ(before->Format.nChannels, s.channels);
      EXPECT_EQ(before->Format.wBitsPerSample, 16);
      const auto after_format = ExtensibleFormat(*graph.sink.get());
      ASSERT_TRUE(after_format);
      EXPECT_EQ(after_format->Format.nChannels, s.channels);
      EXPECT_EQ(after_format->dwChannelMask, before->dwChannelMask);
      REFERENCE_TIME start = 0;
      const std::vector<uint8_t> played = AfterLastBreak(*graph.sink.get(), &start);
      EXPECT_EQ(start, FrameTime(kSeekFrame));
      ASSERT_EQ(played.size(), (frames - kSeekFrame) * frame_bytes);
      EXPECT_TRUE(WithinOneStep(std::span(played).subspan(frame_bytes),
                                std::span(reference).subspan((kSeekFrame + 1) * frame_bytes)));
    }
  }
}

// Joined after the frame that names the speakers, a stream cannot be known: nothing plays rather
// than channels in the wrong speakers, and the stream still ends.
TEST_F(FilterAacLayoutTest, JoinedAfterItsLayoutPlaysNothing) {
  for (const PceStream& s : kPceStreams) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> stream = ReadTestFile(kAacFolder, std::string(s.name) + ".aac");
    if (stream.empty()) GTEST_SKIP() << kAacFolder << " names no AAC streams";
    FilterGraph graph(Module(), FrameChunks(stream, kSeekFrame), {});
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(graph.PlayToEnd());
    EXPECT_EQ(graph.sink->ReceivedBytes(), 0u);
  }
}

}  // namespace
}  // namespace kelto
