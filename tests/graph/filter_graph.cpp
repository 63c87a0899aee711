/*
 * Builds and drives a graph of source, decoder and sink for tests, and manages the registry values
 * the decoder reads. The constructor joins the three filters and leaves the outcome in
 * `connected`, to be checked before the graph is run. The SettingsKey functions all work on one
 * key under HKEY_LOCAL_MACHINE, so values must be stored before a FilterGraph is constructed.
 */
#include "tests/graph/filter_graph.h"

#include <cstdlib>
#include <ios>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto {
namespace {

// The returned pointer is borrowed from `holder`, which must outlive the call made through it.
IMediaControl* Control(IGraphBuilder* graph, ComPtr<IMediaControl>& holder) {
  holder = ComPtr<IGraphBuilder>(graph).As<IMediaControl>(IID_IMediaControl);
  return holder.Get();
}

}  // namespace

FilterGraph::FilterGraph(const FilterModule& module, SourceOptions source_options,
                         SinkOptions sink_options)
    : graph(NewFilterGraph()), source(std::move(source_options)), sink(std::move(sink_options)) {
  // An early return here or below leaves `connected` at its initial E_FAIL.
  if (!graph) return;
  if (FAILED(module.Create(CLSID_KeltoAudioDecoder, IID_IBaseFilter, &filter))) return;
  graph->AddFilter(source.filter(), L"source");
  graph->AddFilter(filter.Get(), L"decoder");
  graph->AddFilter(sink.filter(), L"sink");
  connected = ConnectFilters(graph.Get(), source.filter(), filter.Get());
  // Tried only after the first connection succeeds, so `connected` keeps the first failure.
  if (SUCCEEDED(connected)) connected = ConnectFilters(graph.Get(), filter.Get(), sink.filter());
}

HRESULT FilterGraph::Run() {
  ComPtr<IMediaControl> control;
  return Control(graph.Get(), control)->Run();
}

HRESULT FilterGraph::Pause() {
  ComPtr<IMediaControl> control;
  return Control(graph.Get(), control)->Pause();
}

HRESULT FilterGraph::Stop() {
  ComPtr<IMediaControl> control;
  return Control(graph.Get(), control)->Stop();
}

::testing::AssertionResult FilterGraph::PlayToEnd() {
  if (const HRESULT ran = Run(); FAILED(ran)) {
    return ::testing::AssertionFailure() << "Run failed: 0x" << std::hex << ran;
  }
  const bool ended = WaitForEnd();
  // Stops even after a timeout, so the graph is not left running when the failure is reported.
  const HRESULT stopped = Stop();
  if (!ended) return ::testing::AssertionFailure() << "no end of stream in time";
  // Stricter than the check on Run: a success code other than S_OK fails too.
  if (stopped != S_OK)
    return ::testing::AssertionFailure() << "Stop gave 0x" << std::hex << stopped;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ContiguousTimes(const std::vector<ReceivedSample>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i].timeValid || !samples[i].stopValid) {
      return ::testing::AssertionFailure() << "sample " << i << " has no times";
    }
    // The match is exact: a stop of 100000 followed by a start of 100001 fails. An empty list
    // passes.
    if (i > 0 && samples[i].start != samples[i - 1].stop) {
      return ::testing::AssertionFailure() << "sample " << i << " starts at " << samples[i].start
                                           << ", the one before ends at " << samples[i - 1].stop;
    }
  }
  return ::testing::AssertionSuccess();
}

void SettingsKey::Clear() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kPath); }

void SettingsKey::Store(std::initializer_list<std::pair<const char*, DWORD>> values) {
  // Without this, values from an earlier Store would remain beside the new ones.
  Clear();
  for (const auto& [name, value] : values) Write(name, value);
}

void SettingsKey::Write(const char* name, DWORD value) {
  HKEY key = nullptr;
  // Opens the key if it exists, so successive writes add up. A failure returns from Write alone;
  // the caller carries on.
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

std::optional<DWORD> SettingsKey::Read(const char* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  // A missing value, one too big for four bytes, or one of another type gives nullopt.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kPath, name, RRF_RT_ANY, &type, &value, &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return value;
}

void SettingsKey::Delete(const char* name) { RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kPath, name); }

std::vector<uint8_t> ReadTestFile(const char* folder, const std::string& name) {
  const char* root = std::getenv(folder);
  // An empty variable counts as unset.
  if (!root || !*root) return {};
  return testing::ReadFile(std::string(root) + "/" + name);
}

}  // namespace kelto
