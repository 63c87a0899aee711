// The decoder filter between our source and our sink in Wine's filter graph, for the filter's
// graph tests.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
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
  // Runs the graph to the end of the stream, then stops it.
  ::testing::AssertionResult PlayToEnd();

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

// The filter's settings key, written and read beside the filters. Filters read it when they are
// made.
struct SettingsKey {
  static constexpr char kPath[] = "Software\\Kelto\\Velmorant\\4.2\\AudioDecoder";

  static void Clear();
  // The key anew, holding these values alone.
  static void Store(std::initializer_list<std::pair<const char*, DWORD>> values);
  static void Write(const char* name, DWORD value);
  static std::optional<DWORD> Read(const char* name);
  static void Delete(const char* name);
};

// A graph test that starts and ends with no settings key.
class SettingsGraphTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    SettingsKey::Clear();
  }
  void TearDown() override {
    SettingsKey::Clear();
    GraphTest::TearDown();
  }
};

// Registry values under the settings key for the filters made while it lives; the key is removed
// before and after.
class StoredSettings {
 public:
  StoredSettings(std::initializer_list<std::pair<const char*, DWORD>> values) {
    SettingsKey::Store(values);
  }
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;
  ~StoredSettings() { SettingsKey::Clear(); }
};

// The bytes of the file `name` in the folder that the environment variable `folder` names; none
// when the variable is unset.
std::vector<uint8_t> ReadTestFile(const char* folder, const std::string& name);

// A real stream, from the folder that QUORVANTEL_STREAMS names.
inline std::vector<uint8_t> ReadStream(const std::string& name) {
  return ReadTestFile("QUORVANTEL_STREAMS", name);
}

}  // namespace kelto
