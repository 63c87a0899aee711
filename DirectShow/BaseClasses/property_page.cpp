/*
 * Runs a COM property page on a modeless dialog. SetObjects attaches the object to edit, Activate
 * creates the window, DialogProc routes its messages to the page instance, and Apply commits what
 * SetDirty marked. Window and connection are tracked separately: Deactivate destroys the dialog
 * but leaves the object attached.
 */
#include "DirectShow/BaseClasses/property_page.h"

#include <cwchar>

#include "DirectShow/BaseClasses/module_instance.h"

namespace kelto {

CBasePropertyPage::CBasePropertyPage(const wchar_t* name, IUnknown* outer, int dialog_id,
                                     int title_id)
    : CUnknown(name, outer), dialog_id_(dialog_id), title_id_(title_id) {}

CBasePropertyPage::~CBasePropertyPage() {
  // DialogProc still routes the messages sent during destruction to this object, but by now
  // OnReceiveMessage resolves to this class's version, not a derived one.
  if (window_) DestroyWindow(window_);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  // Replacing a site takes two calls: null to clear the old one, then the new one.
  if (site && site_) return E_UNEXPECTED;
  site_ = site;
  return S_OK;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  // The page pointer arrives as the creation parameter. Messages sent before WM_INITDIALOG, such
  // as WM_SETFONT, find no pointer and are left to the dialog manager.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lparam);
  auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!page) return FALSE;
  // This runs inside CreateDialogParamW, before Activate stores the handle, so that a
  // WM_INITDIALOG handler can already use Window().
  if (message == WM_INITDIALOG) page->window_ = window;
  return page->OnReceiveMessage(window, message, wparam, lparam);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND /*window*/, UINT message, WPARAM /*wparam*/,
                                            LPARAM /*lparam*/) {
  // The dialog manager sets the focus itself when told so.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) {
  if (!rect) return E_POINTER;
  if (window_) return E_UNEXPECTED;
  HWND created = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialog_id_), parent,
                                    DialogProc, reinterpret_cast<LPARAM>(this));
  if (!created) return E_OUTOFMEMORY;
  window_ = created;
  const HRESULT result = OnActivate();
  Move(rect);
  // Any result but S_OK skips Show, S_FALSE included.
  return result == S_OK ? Show(SW_SHOWNORMAL) : result;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Deactivate() {
  if (!window_) return E_UNEXPECTED;
  const HRESULT result = OnDeactivate();
  DestroyWindow(window_);
  window_ = nullptr;
  return result;
}

// The probe only has to exist long enough to be measured: it handles no message itself.
static INT_PTR CALLBACK IgnoreDialogMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HRESULT CBasePropertyPage::MeasureDialog(SIZE* size) {
  // The probe is separate from window_, so the page can be measured whether or not it is active.
  HWND probe = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialog_id_),
                                  GetDesktopWindow(), IgnoreDialogMessages, 0);
  if (!probe) return E_FAIL;
  RECT bounds{};
  GetWindowRect(probe, &bounds);
  DestroyWindow(probe);
  size->cx = bounds.right - bounds.left;
  size->cy = bounds.bottom - bounds.top;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  *info = PROPPAGEINFO{};
  info->cb = sizeof *info;
  const wchar_t* title = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
  // its length. That text need not be null-terminated, hence the counted copy and the explicit
  // terminator below; a missing string has length 0 and gives an empty title.
  const int length = LoadStringW(ModuleInstance(), title_id_, reinterpret_cast<LPWSTR>(&title), 0);
  // The caller owns the title and frees it with CoTaskMemFree.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  if (length > 0) std::wmemcpy(copy, title, length);
  copy[length] = L'\0';
  info->pszTitle = copy;
  // A dialog that cannot be created still reports a nonzero size.
  if (FAILED(MeasureDialog(&info->size))) info->size = SIZE{340, 150};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    // The old object is let go before the new one is attached. If OnConnect then fails, the page
    // is left unconnected and Apply refuses to run.
    if (connected_) OnDisconnect();
    const HRESULT result = OnConnect(objects[0]);
    connected_ = SUCCEEDED(result);
    return result;
  }
  if (count == 0) {
    const HRESULT result = connected_ ? OnDisconnect() : S_OK;
    connected_ = false;
    return result;
  }
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Show(UINT show) {
  if (!window_) return E_UNEXPECTED;
  if (show != SW_SHOW && show != SW_SHOWNORMAL && show != SW_HIDE) return E_INVALIDARG;
  ShowWindow(window_, show);
  InvalidateRect(window_, nullptr, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!window_) return E_UNEXPECTED;
  // MoveWindow takes a width and height, not edges: left 10 and right 350 give a width of 340.
  MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
             TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Apply() {
  if (!connected_) return E_UNEXPECTED;
  if (!dirty_) return S_OK;
  const HRESULT result = OnApplyChanges();
  // A failed apply leaves the page dirty, so a later Apply tries again.
  if (SUCCEEDED(result)) dirty_ = false;
  return result;
}

void CBasePropertyPage::SetDirty() {
  // The flag is set first because the site may call IsPageDirty from within OnStatusChange.
  dirty_ = true;
  if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

}  // namespace kelto
