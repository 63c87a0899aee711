// An hour of audio through the built module, a short stream played over and over in one graph:
// once warm, the process's private bytes and handle count stay where they were.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/media_subtypes.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterLongRunTest : public GraphTest {};

constexpr double kRunSeconds = 3600;
constexpr int kWarmUpPlays = 3;
// What a heap may grow by without a leak behind it; a leak of one sample, buffer or handle per
// play or per access unit grows well past these over an hour.
constexpr double kPrivateBytesMargin = 4.0 * 1024 * 1024;
constexpr DWORD kHandleMargin = 8;

struct Usage {
  SIZE_T privateBytes = 0;
  DWORD handles = 0;
};

Usage ProcessUsage() {
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  Usage usage;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof(memory))) {
    // Wine leaves PrivateUsage at 0; the commit charge it does report counts the same bytes.
    usage.privateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
  }
  if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0) {
    // Wine counts no handles; it gives a new one the lowest free slot, so the slot a fresh handle
    // takes rises with every handle that is never closed.
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    usage.handles = DWORD(reinterpret_cast<uintptr_t>(probe) / sizeof(uint32_t));
    CloseHandle(probe);
  }
  return usage;
}

// Plays the source to its end `plays` times over; the seconds of audio played, from the bytes
// the sink saw at its format.
double Play(FilterGraph& graph, int plays) {
  double seconds = 0;
  for (int p = 0; p < plays; ++p) {
    graph.sink->ClearReceived();
    graph.source->Restart(0);
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_TRUE(graph.WaitForEnd());
    EXPECT_EQ(graph.Stop(), S_OK);
    const CMediaType format = graph.sink->Format();
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
    long bytes = 0;
    for (const ReceivedSample& sample : graph.sink->Samples()) bytes += sample.length;
    if (wave && wave->nAvgBytesPerSec) seconds += double(bytes) / wave->nAvgBytesPerSec;
  }
  return seconds;
}

void ExpectFlatOverAnHour(const FilterModule& module, const SourceOptions& source) {
  SinkOptions sink;
  sink.keepBytes = false;
  FilterGraph graph(module, source, sink);
  ASSERT_EQ(graph.connected, S_OK);
  const double once = Play(graph, 1);
  ASSERT_GT(once, 0);
  const int plays = int(kRunSeconds / once) + 1;
  Play(graph, kWarmUpPlays);
  const Usage warm = ProcessUsage();
  ASSERT_GT(warm.privateBytes, 0u);
  ASSERT_GT(warm.handles, 0u);
  const double played = Play(graph, plays);
  const Usage end = ProcessUsage();
  std::printf("%.0f s played; private bytes %zu to %zu, handles %lu to %lu\n", played,
              size_t(warm.privateBytes), size_t(end.privateBytes), warm.handles, end.handles);
  EXPECT_GE(played, kRunSeconds);
  EXPECT_LE(double(end.privateBytes), double(warm.privateBytes) + kPrivateBytesMargin)
      << "private bytes from " << warm.privateBytes << " to " << end.privateBytes;
  EXPECT_LE(end.handles, warm.handles + kHandleMargin)
      << "handles from " << warm.handles << " to " << end.handles;
}

TEST_F(FilterLongRunTest, AnHourOfLpcmLeavesMemoryAndHandlesFlat) {
  SourceOptions source = DemoLpcmStream(Packaging::kDvdPack, 20000).source;
  ExpectFlatOverAnHour(Module(), source);
}

TEST_F(FilterLongRunTest, AnHourOfAc3LeavesMemoryAndHandlesFlat) {
  const char* root = std::getenv("QUORVANTEL_STREAMS");
  if (!root || !*root) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  std::vector<uint8_t> stream = ReadStream("ac3/channel_id_51.ac3");
  ASSERT_FALSE(stream.empty());
  ExpectFlatOverAnHour(Module(), ElementarySource(std::move(stream), MEDIASUBTYPE_DOLBY_AC3));
}

}  // namespace
}  // namespace kelto
