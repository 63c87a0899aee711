// The filter's property page from the module: the output mode it reads through ICodecAPI, the
// registered module's version, and a page that never becomes dirty.
#include <gtest/gtest.h>

#include <string>

#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "DirectShow/KeltoHDAudioDecoder/resource_ids.h"
#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

using P = CodecProperty;

// Writing a path to this key's default value steers the version text that the page shows, while
// filters made with chosen settings steer its mode text. Show carries both checks: it puts a new
// page on an object inside the fixture's frame window, reads the two texts from the dialog and
// closes the page again. The key outlives a test, so the fixture deletes it both before and after.
constexpr char kServerKey[] = "CLSID\\{9F062738-CD84-4F54-A3C4-BD5EB44F416B}\\InprocServer32";

class Site final : public IPropertyPageSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IPropertyPageSite) return E_NOINTERFACE;
    return GetInterface(this, out);
  }
  // The counts are constants because a Site lives on the test's stack. References do not keep it
  // alive, so a page must drop its site before the Site goes out of scope.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    statuses.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  std::vector<DWORD> statuses;
};

// An ASSERT in this helper returns from the helper only; the calling test runs on after the
// failure.
void RegisterServerPath(const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The null name selects the key's default value, and the size counts the terminating zero.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
}

void ForgetServer() {
  // Deletes the class key together with its InprocServer32 subkey. The result is ignored, since
  // the key may not exist.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{9F062738-CD84-4F54-A3C4-BD5EB44F416B}");
}

std::string ModulePath(HMODULE module) {
  // A null module gives the path of the test program itself.
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

class GeneralPageTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ForgetServer();
    parent_ = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    ForgetServer();
    GraphTest::TearDown();
  }

  struct Shown {
    std::string version;
    std::string mode;
  };
  // The page on `object`, shown in the frame: the texts of its two changing lines.
  Shown Show(IUnknown* object, Site* site, ComPtr<IPropertyPage>* kept = nullptr) {
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(Module().Create(CLSID_KeltoAudioPropertyPage, IID_IPropertyPage, &page), S_OK);
    if (!page) return {};
    page->SetPageSite(site);
    page->SetObjects(1, &object);
    RECT rect{0, 0, 360, 240};
    EXPECT_EQ(page->Activate(parent_, &rect, FALSE), S_OK);
    // The frame has no children of its own, so its first child is the page's dialog. That holds
    // only while earlier pages have been deactivated.
    HWND dialog = GetWindow(parent_, GW_CHILD);
    char version[300] = {}, mode[300] = {};
    GetDlgItemTextA(dialog, IDC_VERSION_TEXT, version, sizeof version);
    GetDlgItemTextA(dialog, IDC_OUTPUT_MODE, mode, sizeof mode);
    // A caller that keeps the page gets it still active and must make the three closing calls
    // itself.
    if (kept) {
      *kept = page;
      return {version, mode};
    }
    page->Deactivate();
    page->SetObjects(0, nullptr);
    // Clears the page's pointer to the caller's Site, the last of the closing steps.
    page->SetPageSite(nullptr);
    return {version, mode};
  }

  ComPtr<IBaseFilter> NewFilter(uint32_t output_setting, uint32_t headphone_mode) {
    ComPtr<ICodecAPI> api;
    EXPECT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_ICodecAPI, &api), S_OK);
    for (auto [property, value] : {std::pair{P::UseSystemOutputSettings, 0u},
                                   {P::OutputSetting, output_setting},
                                   {P::HeadphoneMode, headphone_mode}}) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_INT;
      v.intVal = static_cast<INT>(value);
      EXPECT_EQ(api->SetValue(&Info(property).guid, &v), S_OK);
    }
    ComPtr<IBaseFilter> filter;
    // The filter is the same object seen through another interface; this reference keeps it alive
    // when api is released on return.
    api->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid());
    return filter;
  }

  HWND parent_ = nullptr;
};

TEST_F(GeneralPageTest, ShowsTheOutputMode) {
  struct Case {
    uint32_t outputSetting, headphoneMode;
    const char* shown;
  };
  // The headphone mode shows only beside output setting 3: {3, 1} gives a headphone name, while
  // {0, 1} has the same headphone mode and gives "Soundcard".
  const Case cases[] = {
      {9, 3, "Soundcard"},       {1, 3, "Soundcard"},        // no pass-through without a stream
      {3, 1, "Dolby Headphone"}, {3, 2, "Kelto Headphone"},  //
      {3, 3, "Headphone"},       {0, 1, "Soundcard"},
  };
  for (const Case& c : cases) {
    Site site;
    ComPtr<IBaseFilter> filter = NewFilter(c.outputSetting, c.headphoneMode);
    EXPECT_EQ(Show(filter.Get(), &site).mode, c.shown) << c.outputSetting << " " << c.headphoneMode;
  }
  // An object without the settings interface shows no mode.
  Site site, other;
  // A second Site serves as the object: it answers only IUnknown and IPropertyPageSite, so the
  // page finds no settings to read.
  EXPECT_EQ(Show(&other, &site).mode, "");
}

TEST_F(GeneralPageTest, ShowsTheRegisteredModulesVersion) {
  Site site;
  ComPtr<IBaseFilter> filter = NewFilter(9, 3);
  EXPECT_EQ(Show(filter.Get(), &site).version, "3.0.00.0000");  // not registered
  RegisterServerPath(ModulePath(Module().Handle()));
  // Show creates a new page for each call, so the path registered just above is picked up.
  EXPECT_EQ(Show(filter.Get(), &site).version, "4.3.00.0000");
  // A registered file without a version resource: its path.
  const std::string program = ModulePath(nullptr);
  RegisterServerPath(program);
  EXPECT_EQ(Show(filter.Get(), &site).version, program);
}

TEST_F(GeneralPageTest, StaysCleanAndNamesItsTab) {
  Site site;
  ComPtr<IBaseFilter> filter = NewFilter(9, 3);
  ComPtr<IPropertyPage> page;
  Show(filter.Get(), &site, &page);
  ASSERT_TRUE(page);
  ASSERT_FALSE(site.statuses.empty());
  EXPECT_EQ(site.statuses.back(), DWORD{PROPPAGESTATUS_CLEAN});
  // Drops the reports made during activation, so the comparison below sees only what the click
  // causes.
  site.statuses.clear();
  HWND dialog = GetWindow(parent_, GW_CHILD);
  // Sends the click notice straight to the dialog, as if the mode control had been pressed.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_OUTPUT_MODE, BN_CLICKED), 0);
  EXPECT_EQ(site.statuses, std::vector<DWORD>{PROPPAGESTATUS_CLEAN});
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, L"Copyrights");
  // The title was allocated by the page with the COM task allocator, and the caller owns it.
  CoTaskMemFree(info.pszTitle);
  // Show left this page active, so it is closed here while site still exists.
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
}

}  // namespace
}  // namespace kelto
