// The decoder filter between our source and our sink in Wine's filter graph, for the filter's
// graph tests.
#pragma once

#include <vector>

#include "tests/graph/graph_harness.h"
#include "tools/push_source.h"
#include "tools/wav_sink.h"

namespace kelto {

inline constexpr long kGraphTimeoutMs = 30000;

// source → filter → sink, connected in a new graph.
struct FilterGraph {
  FilterGraph(const FilterModule& module, SourceOptions source_options, SinkOptions sink_options);

  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  bool WaitForEnd() { return sink->WaitForEnd(kGraphTimeoutMs); }

  ComPtr<IGraphBuilder> graph;
  Held<PushSource> source;
  ComPtr<IBaseFilter> filter;
  Held<WavSink> sink;
  HRESULT connected = E_FAIL;  // both connections
};

inline SinkOptions HoldingSink(int buffers) {
  SinkOptions options;
  options.holdBuffers = buffers;
  return options;
}

inline SinkOptions FailingSink(int every) {
  SinkOptions options;
  options.failEvery = every;
  return options;
}

// Each sample begins where the one before it ended.
::testing::AssertionResult ContiguousTimes(const std::vector<ReceivedSample>& samples);

}  // namespace kelto
