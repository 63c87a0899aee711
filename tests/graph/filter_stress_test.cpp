// The decoder filter under seeks, stops and pauses at random moments, and in front of Wine's own
// renderers.
#include <gtest/gtest.h>

#include <random>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/media_subtypes.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

constexpr CLSID kNullRenderer{
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

class FilterStressTest : public GraphTest {};

// Whatever happens while the stream plays, every call returns and a last full run still plays
// the whole stream.
TEST_F(FilterStressTest, RandomSeeksStopsAndPauses) {
  DemoStream demo = DemoLpcmStream(Packaging::kPes, 1000);
  demo.source.buffers = 2;
  FilterGraph graph(Module(), demo.source, HoldingSink(1));
  ASSERT_EQ(graph.connected, S_OK);

  std::mt19937 random(2026);
  const size_t chunks = demo.source.chunks.size();
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 6) {
      case 0:
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        break;
      case 1:
        ASSERT_TRUE(SUCCEEDED(graph.Pause()));
        break;
      case 2:
        ASSERT_EQ(graph.Stop(), S_OK);
        break;
      default:
        graph.source->Restart(random() % chunks);
        break;
    }
    if (random() % 8 == 0) Sleep(random() % 3);
  }
  ASSERT_EQ(graph.Stop(), S_OK);
  graph.source->Restart(0);
  graph.sink->ClearReceived();
  ASSERT_TRUE(graph.PlayToEnd());
  EXPECT_EQ(graph.sink->Bytes(), demo.pcm);
}

// LPCM at 48 and 96 kHz in turns, the type changing with the first packet of each turn.
SourceOptions AlternatingRates(int turns, uint32_t milliseconds) {
  SourceOptions source;
  for (int turn = 0; turn < turns; ++turn) {
    const DemoStream part =
        DemoLpcmStream(Packaging::kPes, milliseconds, 2, turn % 2 ? 96000 : 48000);
    if (turn == 0) source.type = part.source.type;
    for (size_t i = 0; i < part.source.chunks.size(); ++i) {
      SourceChunk chunk = part.source.chunks[i];
      chunk.start += int64_t{turn} * milliseconds * 10000;
      if (i == 0 && turn > 0) chunk.newType = part.source.type;
      source.chunks.push_back(std::move(chunk));
    }
  }
  return source;
}

// Whether the sink takes a sample within a few seconds, counting from `calls` taken.
bool TakesMore(const WavSink& sink, long calls) {
  for (int wait = 0; wait < 300; ++wait, Sleep(10)) {
    if (sink.ReceiveCalls() > calls) return true;
  }
  return false;
}

// A sink that holds its last buffers keeps each change of format waiting until a flush or a stop;
// this one lets them go only once a flush has ended. Whichever comes while the change waits, the
// stream plays on after it: the output's buffers are never left decommitted for the next stop and
// run to mend.
TEST_F(FilterStressTest, FormatChangesMeetingFlushesAndStops) {
  const SourceOptions source = AlternatingRates(6, 100);
  SinkOptions sink = HoldingSink(2);
  sink.holdThroughFlush = true;
  FilterGraph graph(Module(), source, sink);
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));

  std::mt19937 random(2027);
  for (int step = 0; step < 300; ++step) {
    Sleep(random() % 30);  // by now a change often waits for the held buffers
    if (random() % 4 == 0) {
      ASSERT_EQ(graph.Stop(), S_OK);
      ASSERT_TRUE(SUCCEEDED(graph.Run()));
    }
    const long calls = graph.sink->ReceiveCalls();
    graph.source->Restart(random() % source.chunks.size());
    ASSERT_TRUE(TakesMore(*graph.sink.get(), calls)) << "nothing played after step " << step;
  }
  ASSERT_EQ(graph.Stop(), S_OK);
}

ComPtr<IBaseFilter> WineFilter(REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.ReceiveVoid());
  return filter;
}

TEST_F(FilterStressTest, PlaysIntoWinesRenderers) {
  for (const CLSID* clsid : {&kNullRenderer, &CLSID_DSoundRender}) {
    ComPtr<IBaseFilter> renderer = WineFilter(*clsid);
    if (!renderer && clsid == &CLSID_DSoundRender) {
      ADD_FAILURE() << "no DirectSound renderer: ALSA_CONFIG_PATH names no null device";
      continue;
    }
    ASSERT_TRUE(renderer);
    DemoStream demo = DemoLpcmStream(Packaging::kDvdPack, 300);
    ComPtr<IGraphBuilder> graph = NewFilterGraph();
    Held<PushSource> source(demo.source);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_IBaseFilter, &filter), S_OK);
    ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.Get(), L"decoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"renderer"), S_OK);
    ASSERT_EQ(ConnectFilters(graph.Get(), source.filter(), filter.Get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.Get(), filter.Get(), renderer.Get()), S_OK);
    auto control = graph.As<IMediaControl>(IID_IMediaControl);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(WaitForCompletion(graph.Get(), kGraphTimeoutMs));
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(source->Delivered(), demo.source.chunks.size());
  }
}

}  // namespace
}  // namespace kelto
