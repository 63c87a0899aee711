// The decoder filter in a real graph: LPCM in every packaging, format changes, and sinks that
// refuse, hold and fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/media_subtypes.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterStreamingTest : public GraphTest {};

const char* Name(Packaging packaging) {
  switch (packaging) {
    case Packaging::kPlain:
      return "plain";
    case Packaging::kDvdPack:
      return "DVD packs";
    case Packaging::kPes:
      return "PES";
  }
  return "?";
}

uint32_t SampleRateOf(const CMediaType& type) {
  const auto wave = ReadWaveFormat(type);
  return wave ? wave->nSamplesPerSec : 0;
}

// The decoded tone equals the source's PCM, and time runs on without a gap. With a single
// upstream buffer, and time stamps on the first packet only so that access units straddle
// packets, the filter must let go of each sample before its Receive returns.
TEST_F(FilterStreamingTest, LpcmPlaysAsTheSource) {
  for (Packaging packaging : {Packaging::kPlain, Packaging::kDvdPack, Packaging::kPes}) {
    for (bool one_buffer_few_stamps : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << Name(packaging) << (one_buffer_few_stamps ? ", one buffer" : ""));
      DemoStream demo = DemoLpcmStream(packaging, 400);
      if (one_buffer_few_stamps) {
        demo.source.buffers = 1;
        for (size_t i = 1; i < demo.source.chunks.size(); ++i) {
          demo.source.chunks[i].timeValid = false;
        }
      }
      FilterGraph graph(Module(), demo.source, {});
      ASSERT_EQ(graph.connected, S_OK);
      ASSERT_TRUE(graph.PlayToEnd());

      EXPECT_EQ(graph.sink->Bytes(), demo.pcm);
      const auto samples = graph.sink->Samples();
      ASSERT_FALSE(samples.empty());
      EXPECT_EQ(samples.front().start, 0);
      EXPECT_TRUE(samples.front().discontinuity);
      EXPECT_TRUE(ContiguousTimes(samples));
    }
  }
}

// Each sample holds whole frames of the format in force, and lasts as long as they play.
::testing::AssertionResult SamplesMatchTheirFormat(const std::vector<ReceivedSample>& samples,
                                                   const WAVEFORMATEX& wave) {
  for (size_t i = 0; i < samples.size(); ++i) {
    const ReceivedSample& sample = samples[i];
    const long frames = sample.length / wave.nBlockAlign;
    const double played = double(frames) * 1e7 / wave.nSamplesPerSec;
    if (sample.length % wave.nBlockAlign != 0 ||
        std::abs(double(sample.stop - sample.start) - played) > 1.0) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << sample.length << " bytes over "
             << sample.stop - sample.start << " units, blocks of " << wave.nBlockAlign;
    }
  }
  return ::testing::AssertionSuccess();
}

// 20-bit DVD LPCM plays as the top 16 bits of its samples, under a format that says 16 bits:
// mono and stereo, in every packaging, in packets of 10 ms and in packets cut inside a group of
// two sample frames.
TEST_F(FilterStreamingTest, TwentyBitLpcmPlaysItsTopSixteenBits) {
  constexpr size_t kInsideAGroup = 997;
  for (Packaging packaging : {Packaging::kPlain, Packaging::kDvdPack, Packaging::kPes}) {
    for (uint32_t channels : {1u, 2u}) {
      for (size_t packet_bytes : {size_t{0}, kInsideAGroup}) {
        SCOPED_TRACE(testing::Message() << Name(packaging) << ", " << channels << " channels, "
                                        << (packet_bytes ? "cut inside groups" : "10 ms"));
        const DemoStream demo = LpcmTone({.packaging = packaging,
                                          .milliseconds = 300,
                                          .channels = channels,
                                          .bitsPerSample = 20,
                                          .packetBytes = packet_bytes});
        FilterGraph graph(Module(), demo.source, {});
        ASSERT_EQ(graph.connected, S_OK);
        ASSERT_TRUE(graph.PlayToEnd());

        const auto wave = ReadWaveFormat(graph.sink->Format());
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->wBitsPerSample, 16);
        EXPECT_EQ(wave->nChannels, channels);
        EXPECT_EQ(wave->nBlockAlign, 2 * channels);
        EXPECT_TRUE(SamplesMatchTheirFormat(graph.sink->Samples(), *wave));
        EXPECT_EQ(graph.sink->Bytes(), demo.pcm);
      }
    }
  }
}

// PES samples that end with a packet of headers only, samples of nothing but such a packet, and a
// packet whose length runs past its sample: each byte of audio is played once.
TEST_F(FilterStreamingTest, PesHeadersAloneAddNothing) {
  const std::vector<uint8_t> header_only = {0, 0, 1, 0xBD, 0, 3, 0x81, 0x80, 0};
  DemoStream demo = DemoLpcmStream(Packaging::kPes, 300);
  std::vector<SourceChunk> chunks;
  for (size_t i = 0; i < demo.source.chunks.size(); ++i) {
    SourceChunk chunk = demo.source.chunks[i];
    if (i == demo.source.chunks.size() - 1) {
      chunk.bytes[4] = chunk.bytes[5] = 0xFF;  // claims more than the sample holds
    } else {
      chunk.bytes.insert(chunk.bytes.end(), header_only.begin(), header_only.end());
    }
    chunks.push_back(std::move(chunk));
    if (i % 5 == 0) {
      SourceChunk empty;
      empty.bytes = header_only;
      chunks.push_back(std::move(empty));
    }
  }
  demo.source.chunks = std::move(chunks);
  FilterGraph graph(Module(), demo.source, {});
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());
  EXPECT_EQ(graph.sink->Bytes(), demo.pcm);
  EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
}

// Two streams back to back, the second at twice the rate: the output follows in place, with the
// new type on the first sample of the new rate.
TEST_F(FilterStreamingTest, FormatChangeWhileRunning) {
  DemoStream first = DemoLpcmStream(Packaging::kPes, 300, 2, 48000);
  DemoStream second = DemoLpcmStream(Packaging::kPes, 300, 2, 96000);
  SourceOptions source = first.source;
  const int64_t offset = 300 * 10000;
  for (size_t i = 0; i < second.source.chunks.size(); ++i) {
    SourceChunk chunk = second.source.chunks[i];
    chunk.start += offset;
    if (i == 0) chunk.newType = second.source.type;
    source.chunks.push_back(std::move(chunk));
  }
  std::vector<uint8_t> pcm = first.pcm;
  pcm.insert(pcm.end(), second.pcm.begin(), second.pcm.end());

  FilterGraph graph(Module(), source, {});
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  EXPECT_EQ(graph.sink->Bytes(), pcm);
  EXPECT_EQ(SampleRateOf(graph.sink->Format()), 96000u);
  const auto samples = graph.sink->Samples();
  EXPECT_TRUE(ContiguousTimes(samples));
  size_t changes = 0;
  for (const ReceivedSample& sample : samples) changes += sample.typeChanged;
  EXPECT_EQ(changes, 1u);
}

// A sink that fails every third delivery loses those samples and no more: the stream plays on to
// its end.
TEST_F(FilterStreamingTest, FailedDeliveriesAreAbsorbed) {
  DemoStream demo = DemoLpcmStream(Packaging::kPlain, 300);
  FilterGraph graph(Module(), demo.source, FailingSink(3));
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  const auto samples = graph.sink->Samples();
  const size_t blocks = demo.source.chunks.size();  // a time stamp closes each block
  EXPECT_EQ(graph.sink->ReceiveCalls(), static_cast<long>(blocks));
  EXPECT_EQ(samples.size(), blocks - blocks / 3);
}

// A sink that keeps buffers back while the format changes: the change waits for them, and a stop
// ends the wait.
TEST_F(FilterStreamingTest, StopEndsTheWaitForHeldBuffers) {
  DemoStream first = DemoLpcmStream(Packaging::kPlain, 200, 2, 48000);
  DemoStream second = DemoLpcmStream(Packaging::kPlain, 200, 2, 96000);
  SourceOptions source = first.source;
  source.chunks.push_back(second.source.chunks.front());
  source.chunks.back().newType = second.source.type;
  source.chunks.back().start = 200 * 10000;

  FilterGraph graph(Module(), source, HoldingSink(2));
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  Sleep(300);
  auto stopped = std::async(std::launch::async, [&] { return graph.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), S_OK);
}

// A sink that takes only 48 kHz: the filter offers the remix stage's formats when the stream
// turns to 96 kHz, and what it cannot convert leaves as silence with its times.
TEST_F(FilterStreamingTest, SinkThatRefusesTheNewRate) {
  DemoStream first = DemoLpcmStream(Packaging::kPes, 200, 2, 48000);
  DemoStream second = DemoLpcmStream(Packaging::kPes, 200, 2, 96000);
  SourceOptions source = first.source;
  for (size_t i = 0; i < second.source.chunks.size(); ++i) {
    SourceChunk chunk = second.source.chunks[i];
    chunk.start += 200 * 10000;
    if (i == 0) chunk.newType = second.source.type;
    source.chunks.push_back(std::move(chunk));
  }
  SinkOptions sink;
  sink.accept = [](const AM_MEDIA_TYPE& type) {
    const auto wave = ReadWaveFormat(type);
    return wave && wave->nSamplesPerSec == 48000;
  };
  FilterGraph graph(Module(), source, sink);
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  EXPECT_EQ(SampleRateOf(graph.sink->Format()), 48000u);
  const auto bytes = graph.sink->Bytes();
  ASSERT_GE(bytes.size(), first.pcm.size());
  EXPECT_TRUE(std::equal(first.pcm.begin(), first.pcm.end(), bytes.begin()));
  EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
}

// Layouts that no stream of the kind has are refused at connection: Blu-ray LPCM in 8-bit
// containers, and DVD LPCM of 16384 channels of 32 bits at 3.9 MHz, whose sizes pass 32 bits.
TEST_F(FilterStreamingTest, LayoutsNoStreamHasAreRefused) {
  struct Case {
    const GUID* subtype;
    WORD channels;
    DWORD rate;
    WORD bits;
  };
  for (const Case c : {Case{&MEDIASUBTYPE_BD_LPCM_AUDIO, 2, 48000, 8},
                       Case{&MEDIASUBTYPE_DVD_LPCM_AUDIO, 16384, 3932160, 32}}) {
    SourceOptions source = DemoLpcmStream(Packaging::kPlain, 200).source;
    source.type.subtype = *c.subtype;
    WAVEFORMATEX wave = *ReadWaveFormat(source.type);
    wave.nChannels = c.channels;
    wave.nSamplesPerSec = c.rate;
    wave.wBitsPerSample = c.bits;
    wave.nBlockAlign = static_cast<WORD>(c.channels * c.bits / 8);
    wave.nAvgBytesPerSec = c.rate * wave.nBlockAlign;
    source.type.SetWaveFormat(wave);
    FilterGraph graph(Module(), source, {});
    EXPECT_TRUE(FAILED(graph.connected)) << c.channels << " channels of " << c.bits << " bits";
  }
}

}  // namespace
}  // namespace kelto
