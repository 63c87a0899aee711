// A property page built from a dialog resource of the module. The derived page is told when it is
// given the object to edit (OnConnect), shown (OnActivate), hidden (OnDeactivate), asked to apply
// (OnApplyChanges) and handed every dialog message (OnReceiveMessage); it calls SetDirty when the
// user changes something.
#pragma once

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/win32.h"

namespace kelto {

class CBasePropertyPage : public CUnknown, public IPropertyPage {
 public:
  CBasePropertyPage(const wchar_t* name, IUnknown* outer, int dialog_id, int title_id);
  ~CBasePropertyPage() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPropertyPage
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT STDMETHODCALLTYPE Show(UINT show) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR /*help_dir*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* /*message*/) override { return E_NOTIMPL; }

  virtual HRESULT OnConnect(IUnknown* /*object*/) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // The dialog procedure's answer: TRUE when the message was handled.
  virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void SetDirty();
  HWND Window() const { return window_; }
  // The frame that hosts the page; null before SetPageSite and after it is cleared.
  IPropertyPageSite* PageSite() const { return site_.Get(); }
  bool IsConnected() const { return connected_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HRESULT MeasureDialog(SIZE* size);

  int dialog_id_;
  int title_id_;
  HWND window_ = nullptr;
  ComPtr<IPropertyPageSite> site_;
  bool dirty_ = false;
  bool connected_ = false;
};

}  // namespace kelto
