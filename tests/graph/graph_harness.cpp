#include "tests/graph/graph_harness.h"

#include <string>

namespace kelto {
namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace

FilterModule::FilterModule()
    : module_(LoadLibraryW((ProgramFolder() + L"QuorvantelAudio.dll").c_str())) {}

FilterModule::~FilterModule() {
  if (module_) FreeLibrary(module_);
}

HRESULT FilterModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
  using Fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto fn = Export<Fn>("DllGetClassObject");
  return fn ? fn(clsid, iid, out) : E_NOTIMPL;
}

HRESULT FilterModule::CanUnloadNow() const {
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = Export<Fn>("DllCanUnloadNow");
  return fn ? fn() : E_NOTIMPL;
}

ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Receive()))) return nullptr;
  IPin* raw = nullptr;
  while (pins->Next(1, &raw, nullptr) == S_OK) {
    ComPtr<IPin> pin = ComPtr<IPin>::Adopt(raw);
    PIN_DIRECTION found{};
    pin->QueryDirection(&found);
    ComPtr<IPin> peer;
    if (found == direction && pin->ConnectedTo(peer.Receive()) == VFW_E_NOT_CONNECTED) return pin;
  }
  return nullptr;
}

HRESULT ConnectFilters(IFilterGraph* graph, IBaseFilter* from, IBaseFilter* to,
                       const AM_MEDIA_TYPE* type) {
  ComPtr<IPin> out = FreePin(from, PINDIR_OUTPUT);
  ComPtr<IPin> in = FreePin(to, PINDIR_INPUT);
  if (!out || !in) return VFW_E_NOT_FOUND;
  if (graph) return graph->ConnectDirect(out.Get(), in.Get(), type);
  return out->Connect(in.Get(), type);
}

ComPtr<IGraphBuilder> NewFilterGraph() {
  ComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   graph.ReceiveVoid());
  return graph;
}

bool WaitForCompletion(IGraphBuilder* graph, long timeout_ms) {
  auto events = ComPtr<IGraphBuilder>(graph).As<IMediaEvent>(IID_IMediaEvent);
  if (!events) return false;
  long code = 0;
  return events->WaitForCompletion(timeout_ms, &code) == S_OK && code == EC_COMPLETE;
}

FilterModule& GraphTest::Module() {
  static FilterModule module;
  return module;
}

void GraphTest::SetUp() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }

void GraphTest::TearDown() {
  EXPECT_EQ(ModuleCounts::Objects(), 0) << "objects of the test program still alive";
  if (Module().Loaded()) {
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
  }
  CoUninitialize();
}

}  // namespace kelto
