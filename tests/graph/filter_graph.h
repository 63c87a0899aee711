// The decoder filter between our source and our sink in Wine's filter graph, for the filter's
// graph tests.
#pragma once

#include <initializer_list>
#include <utility>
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

// Registry values under the settings key for the filters made while it lives; the key is removed
// before and after.
class StoredSettings {
 public:
  static constexpr wchar_t kSettingsKey[] = L"Software\\Kelto\\Velmorant\\4.2\\AudioDecoder";

  StoredSettings(std::initializer_list<std::pair<const wchar_t*, DWORD>> values) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    for (const auto& [name, value] : values) {
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
  }
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;
  ~StoredSettings() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey); }
};

}  // namespace kelto
