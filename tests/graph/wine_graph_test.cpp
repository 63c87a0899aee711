// Our filters in Wine's filter graph, with Wine's own filters at the other end.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/graph/graph_harness.h"
#include "tools/push_source.h"
#include "tools/source_streams.h"
#include "tools/wav_file.h"
#include "tools/wav_sink.h"

namespace kelto {
namespace {

// PcmSource makes a short sine tone cut into timed chunks, and the tests send it through a real
// filter graph, mixing our push source and recording sink with filters of the platform. Each test
// adds its filters to the graph, connects them, runs the graph, waits for the end of the stream
// and stops it. The outcome is checked by the bytes at the sink or, where the platform renders, by
// the number of samples the source delivered. The last test also blocks the source's output pin
// around a run.
constexpr long kTimeoutMs = 20000;

// Filters of the platform that the toolchain's headers do not declare.
constexpr CLSID kNullRenderer{
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID kWaveParser{
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// Only whole chunks of 10 ms are made, so 255 ms would give 25 chunks. Each holds 480 frames of 4
// bytes, which is 1920 bytes. If pcm is not null, the same bytes are appended to it as the
// expected result.
SourceOptions PcmSource(uint32_t milliseconds, std::vector<uint8_t>* pcm) {
  constexpr uint32_t kRate = 48000;
  constexpr uint32_t kChunkMs = 10;
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  SourceOptions options;
  options.type.majortype = MEDIATYPE_Audio;
  options.type.subtype = MEDIASUBTYPE_PCM;
  options.type.SetWaveFormat(format);
  options.type.lSampleSize = 4;
  for (uint32_t c = 0; c < milliseconds / kChunkMs; ++c) {
    SourceChunk chunk;
    for (uint32_t f = 0; f < kRate * kChunkMs / 1000; ++f) {
      // The phase counts frames from the start of the stream, so the wave runs on without a jump
      // between chunks. The factor 480 is the number of frames in a chunk and has to follow kRate
      // and kChunkMs. The peak of 8000 fits into 16 bits.
      const auto value = static_cast<int16_t>(8000 * std::sin(0.05 * (c * 480 + f)));
      for (int channel = 0; channel < 2; ++channel) {
        // The low byte goes first, as PCM in a WAVE format needs: 8000 is 0x1F40 and is stored as
        // 0x40, 0x1F. Both channels get the same value.
        chunk.bytes.push_back(static_cast<uint8_t>(value));
        chunk.bytes.push_back(static_cast<uint8_t>(value >> 8));
      }
    }
    chunk.timeValid = true;
    // Times are in units of 100 ns, 10000 to the millisecond. Chunk 3 starts at 300000 and stops
    // at 400000, where chunk 4 begins. The index is widened first so that the product is computed
    // in 64 bits.
    chunk.start = int64_t{c} * kChunkMs * 10000;
    chunk.stop = chunk.start + kChunkMs * 10000;
    // The bytes are copied out before the chunk is moved into the options, since the move may
    // leave it empty.
    if (pcm) pcm->insert(pcm->end(), chunk.bytes.begin(), chunk.bytes.end());
    options.chunks.push_back(std::move(chunk));
  }
  return options;
}

ComPtr<IBaseFilter> WineFilter(REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.ReceiveVoid());
  return filter;
}

// The temporary pointers keep their references until the end of the whole expression, so the
// control interface stays valid during the call.
HRESULT RunGraph(IGraphBuilder* graph) {
  return ComPtr<IGraphBuilder>(graph).As<IMediaControl>(IID_IMediaControl)->Run();
}

HRESULT StopGraph(IGraphBuilder* graph) {
  return ComPtr<IGraphBuilder>(graph).As<IMediaControl>(IID_IMediaControl)->Stop();
}

class WineGraphTest : public GraphTest {};

TEST_F(WineGraphTest, OurSourcePlaysIntoTheNullRenderer) {
  ComPtr<IGraphBuilder> graph = NewFilterGraph();
  ASSERT_TRUE(graph);
  Held<PushSource> source(PcmSource(200, nullptr));
  ComPtr<IBaseFilter> renderer = WineFilter(kNullRenderer);
  ASSERT_TRUE(renderer);
  ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), L"null"), S_OK);
  ASSERT_EQ(ConnectFilters(graph.Get(), source.filter(), renderer.Get()), S_OK);
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
  // For 200 ms this means 20 chunks, none of them dropped when the end is reported.
  EXPECT_EQ(source->Delivered(), source->Options().chunks.size());
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
}

TEST_F(WineGraphTest, OurSourceAndSinkInWinesGraph) {
  ComPtr<IGraphBuilder> graph = NewFilterGraph();
  std::vector<uint8_t> pcm;
  Held<PushSource> source(PcmSource(300, &pcm));
  Held<WavSink> sink;
  ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.filter(), L"sink"), S_OK);
  ASSERT_EQ(ConnectFilters(graph.Get(), source.filter(), sink.filter()), S_OK);
  // The graph asks our pins for seeking and clocks; it runs them like its own.
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
  EXPECT_EQ(sink->Bytes(), pcm);
  // Run, stop and run again play the stream once more from where the source stands.
  source->Restart(0);
  sink->ClearReceived();
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  EXPECT_TRUE(sink->WaitForEnd(kTimeoutMs));
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
  EXPECT_EQ(sink->Bytes(), pcm);
}

// Wine's file source and WAVE parser deliver into our input pin, with Wine's allocator.
TEST_F(WineGraphTest, WinesParserDeliversIntoOurSink) {
  std::vector<uint8_t> pcm;
  SourceOptions options = PcmSource(250, &pcm);
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"quorvantel_graph_test.wav";
  ASSERT_TRUE(WriteWavFile(path, options.type, pcm));

  ComPtr<IGraphBuilder> graph = NewFilterGraph();
  Held<WavSink> sink;
  ComPtr<IBaseFilter> reader;
  ASSERT_EQ(graph->AddSourceFilter(path.c_str(), L"file", reader.Receive()), S_OK);
  ComPtr<IBaseFilter> parser = WineFilter(kWaveParser);
  ASSERT_TRUE(parser);
  ASSERT_EQ(graph->AddFilter(parser.Get(), L"parser"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.filter(), L"sink"), S_OK);
  // The parser reads the format from the file's header, so it has to be connected to the reader
  // before it can offer a type to the sink.
  ASSERT_EQ(ConnectFilters(graph.Get(), reader.Get(), parser.Get()), S_OK);
  ASSERT_EQ(ConnectFilters(graph.Get(), parser.Get(), sink.filter()), S_OK);
  EXPECT_EQ(sink->InputPin()->CurrentMediaType().subtype, MEDIASUBTYPE_PCM);
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
  EXPECT_EQ(sink->Bytes(), pcm);
  // The graph holds references to its filters as well, so the graph, reader and parser are all let
  // go before the file is deleted. An open file could not be removed.
  graph.Reset();
  reader.Reset();
  parser.Reset();
  DeleteFileW(path.c_str());
}

TEST_F(WineGraphTest, OurSourcePlaysIntoTheDirectSoundRenderer) {
  ComPtr<IBaseFilter> renderer = WineFilter(CLSID_DSoundRender);
  // A machine without a sound device cannot create this renderer, so the test is skipped there
  // rather than failed.
  if (!renderer) GTEST_SKIP() << "no DirectSound renderer (ALSA_CONFIG_PATH names no null device)";
  ComPtr<IGraphBuilder> graph = NewFilterGraph();
  Held<PushSource> source(PcmSource(200, nullptr));
  ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), L"dsound"), S_OK);
  ASSERT_EQ(ConnectFilters(graph.Get(), source.filter(), renderer.Get()), S_OK);
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
  EXPECT_EQ(source->Delivered(), source->Options().chunks.size());
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
}

// Blocking our source's pin, as a graph does before it reconfigures, holds the stream between
// samples; unblocking lets it play to the end with nothing lost.
TEST_F(WineGraphTest, ABlockedSourceWaitsAndPlaysOn) {
  ComPtr<IGraphBuilder> graph = NewFilterGraph();
  std::vector<uint8_t> pcm;
  Held<PushSource> source(PcmSource(500, &pcm));
  Held<WavSink> sink;
  ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.filter(), L"sink"), S_OK);
  ASSERT_EQ(ConnectFilters(graph.Get(), source.filter(), sink.filter()), S_OK);
  IPinFlowControl* flow = source->OutputPin();
  // The pin is blocked before the graph runs, so the source's thread meets the block ahead of its
  // first sample. That is why the count is still 0 after 100 ms of running.
  ASSERT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  Sleep(100);
  EXPECT_EQ(source->Delivered(), 0u);
  // Without the block flag the call releases the pin, and the complete stream has to follow.
  EXPECT_EQ(flow->Block(0, nullptr), S_OK);
  EXPECT_TRUE(WaitForCompletion(graph.Get(), kTimeoutMs));
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
  EXPECT_EQ(sink->Bytes(), pcm);
  // A stop while blocked ends the wait: the source does not hang on its pin.
  source->Restart(0);
  ASSERT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(RunGraph(graph.Get())));
  Sleep(50);
  // Stopping has to wake the source's thread from its wait on the blocked pin. If it did not, the
  // test would hang in this call.
  EXPECT_EQ(StopGraph(graph.Get()), S_OK);
  EXPECT_EQ(flow->Block(0, nullptr), S_OK);
}

}  // namespace
}  // namespace kelto
