// The installer registers both classes and the filter's setup data, so that COM creates the filter
// and the graph's intelligent connect picks it for an AC-3 source; it removes all of it again.
#include <gtest/gtest.h>

#include <string>

#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "tests/graph/graph_harness.h"
#include "tools/push_source.h"
#include "tools/source_streams.h"
#include "tools/wav_sink.h"

namespace kelto {
namespace {

constexpr DWORD kSetupTimeoutMs = 60000;
constexpr char kMapperInstance[] =
    "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\"
    "{9F062738-CD84-4F54-A3C4-BD5EB44F416B}";

// QuorvantelSetup.exe from the test program's folder; its exit status. One that has not ended in
// time is ended here, so that it cannot go on registering under the tests that follow.
DWORD RunSetup(const std::wstring& arguments) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"QuorvantelSetup.exe";
  std::wstring command = L"\"" + path + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 0xFFFFFFFF;
  }
  DWORD status = 0xFFFFFFFF;
  if (WaitForSingleObject(process.hProcess, kSetupTimeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    TerminateProcess(process.hProcess, status);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool GraphHolds(IGraphBuilder* graph, const CLSID& clsid) {
  ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Receive()))) return false;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Receive(), nullptr) == S_OK) {
    CLSID found{};
    if (SUCCEEDED(filter->GetClassID(&found)) && found == clsid) return true;
  }
  return false;
}

// The registration is the machine's, and outlives the test program: each test starts with none,
// whatever a run that ended before its clean-up left, and removes its own however it ends.
class InstallerTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    RunSetup(L"unregister");
  }
  void TearDown() override {
    RunSetup(L"unregister");
    GraphTest::TearDown();
  }
};

TEST_F(InstallerTest, RegistersForIntelligentConnectAndRemovesItAgain) {
  ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kMapperInstance)) << "left by an earlier run";
  ASSERT_EQ(RunSetup(L"register"), 0u);
  {
    ComPtr<IBaseFilter> created;
    EXPECT_EQ(CoCreateInstance(CLSID_KeltoAudioDecoder, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, created.ReceiveVoid()),
              S_OK);
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(CLSID_KeltoAudioPropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, page.ReceiveVoid()),
              S_OK);
  }
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kMapperInstance));

  // An AC-3 source and a sink of PCM only: the graph must find a decoder between them itself.
  {
    ComPtr<IGraphBuilder> graph = NewFilterGraph();
    ASSERT_TRUE(graph);
    Held<PushSource> source(ElementarySource(std::vector<uint8_t>(4096), MEDIASUBTYPE_DOLBY_AC3));
    SinkOptions sink_options;
    sink_options.accept = [](const AM_MEDIA_TYPE& type) {
      return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM;
    };
    Held<WavSink> sink(sink_options);
    ASSERT_EQ(graph->AddFilter(source.filter(), L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.filter(), L"sink"), S_OK);
    ComPtr<IPin> out = FreePin(source.filter(), PINDIR_OUTPUT);
    ComPtr<IPin> in = FreePin(sink.filter(), PINDIR_INPUT);
    EXPECT_TRUE(SUCCEEDED(graph->Connect(out.Get(), in.Get())));
    EXPECT_TRUE(GraphHolds(graph.Get(), CLSID_KeltoAudioDecoder));
    ComPtr<IEnumFilters> filters;
    graph->EnumFilters(filters.Receive());
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.Receive(), nullptr) == S_OK) graph->RemoveFilter(filter.Get());
  }

  ASSERT_EQ(RunSetup(L"unregister"), 0u);
  ComPtr<IBaseFilter> gone;
  EXPECT_EQ(CoCreateInstance(CLSID_KeltoAudioDecoder, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IBaseFilter, gone.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kMapperInstance));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{BDE3AF22-808C-418D-A339-735124688755}"));
  // Removing what is not there is done as well.
  EXPECT_EQ(RunSetup(L"unregister"), 0u);
}

TEST_F(InstallerTest, RefusesAnUnknownCommand) {
  EXPECT_EQ(RunSetup(L""), 1u);
  EXPECT_EQ(RunSetup(L"install now"), 1u);
}

}  // namespace
}  // namespace kelto
