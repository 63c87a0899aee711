// The property page base: the object it edits, its dirty state, and applying.
#include "DirectShow/BaseClasses/property_page.h"

#include <gtest/gtest.h>

#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

// One test takes a property page through its life by way of its COM interface: object, site,
// change, apply and release. Page records what the base class passes to its hooks. Site serves
// both as the page's site and as the object being edited, and its reference count shows at the end
// whether the page gave back what it took.
class Page final : public CBasePropertyPage {
 public:
  Page() : CBasePropertyPage(L"page", nullptr, 102, 1) {}
  HRESULT OnConnect(IUnknown* object) override {
    connected = object;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    connected = nullptr;
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    ++applied;
    return S_OK;
  }
  IUnknown* connected = nullptr;
  int applied = 0;
};

// The site lives on the stack, so Release only counts and never deletes. The count starts at 0 and
// must return there.
class Site final : public IPropertyPageSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IPropertyPageSite) return E_NOINTERFACE;
    return GetInterface(this, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    last_status = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  LONG refs = 0;
  DWORD last_status = 0;
};

class PropertyPageTest : public GraphTest {};

TEST_F(PropertyPageTest, EditsOneObjectAndAppliesOnlyChanges) {
  Site site;
  {
    // The page is destroyed at the end of this scope, so references dropped by its destructor are
    // included in the final count.
    Page page;
    IPropertyPage* face = &page;
    EXPECT_EQ(face->Apply(), E_UNEXPECTED);  // nothing to apply to yet
    IUnknown* object = &site;
    EXPECT_EQ(face->SetObjects(1, &object), S_OK);
    EXPECT_EQ(page.connected, object);
    IUnknown* two[] = {object, object};
    EXPECT_EQ(face->SetObjects(2, two), E_UNEXPECTED);

    EXPECT_EQ(face->SetPageSite(&site), S_OK);
    // A second site is refused while one is set, even when it is the same one.
    EXPECT_EQ(face->SetPageSite(&site), E_UNEXPECTED);
    EXPECT_EQ(face->Apply(), S_OK);
    EXPECT_EQ(page.applied, 0);  // a clean page applies nothing
    // The site is told during this call, so its recorded status can be read straight afterwards.
    page.SetDirty();
    EXPECT_EQ(site.last_status, DWORD{PROPPAGESTATUS_DIRTY});
    EXPECT_EQ(face->IsPageDirty(), S_OK);
    EXPECT_EQ(face->Apply(), S_OK);
    EXPECT_EQ(page.applied, 1);
    EXPECT_EQ(face->IsPageDirty(), S_FALSE);

    // A count of 0 lets the object go, and no array is needed for it.
    EXPECT_EQ(face->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page.connected, nullptr);
    EXPECT_EQ(face->Deactivate(), E_UNEXPECTED);  // never shown
    EXPECT_EQ(face->SetPageSite(nullptr), S_OK);
  }
  EXPECT_EQ(site.refs, 0);
}

}  // namespace
}  // namespace kelto
