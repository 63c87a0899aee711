/*
 * Implements a read-only property page that shows the filter's version and its current output
 * mode. The mode is read through ICodecAPI when the page is connected and kept as text; activation
 * writes that text and the version of the registered module into the dialog. The page therefore
 * shows the mode as it was at connection, and it keeps reporting itself clean to its site.
 */
#include "DirectShow/KeltoHDAudioDecoder/general_properties.h"

#include <cstdio>
#include <memory>
#include <new>

#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"
#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "DirectShow/KeltoHDAudioDecoder/resource_ids.h"

namespace kelto {
namespace {

constexpr DWORD kModulePathBytes = 250;
// The 38 characters of a GUID in braces, and the terminator.
constexpr int kGuidTextChars = 39;

// The label of the output mode, or null when the filter does not say.
const char* OutputModeLabel(ICodecAPI* api) {
  VARIANT value;
  VariantInit(&value);
  // Any answer but S_OK, including other success codes, counts as no answer and leaves the mode
  // blank.
  if (api->GetValue(&Info(CodecProperty::OutputSetting).guid, &value) != S_OK) return nullptr;
  switch (static_cast<uint32_t>(value.intVal)) {
    case kOutputSpdif:
      api->GetValue(&Info(CodecProperty::SPDIFPassThroughActive).guid, &value);
      // The S/PDIF setting alone is not enough for the "SPDIF" label; pass-through must be active
      // as well.
      return value.intVal ? "SPDIF" : "Soundcard";
    case kOutputHeadphones:
      api->GetValue(&Info(CodecProperty::HeadphoneMode).guid, &value);
      if (value.intVal == static_cast<INT>(kHeadphoneExternal)) return "Dolby Headphone";
      if (value.intVal == static_cast<INT>(kHeadphoneEffect)) return "Kelto Headphone";
      return "Headphone";
    default:
      return "Soundcard";
  }
}

// The module file registered for the filter's class, from HKEY_CLASSES_ROOT.
bool RegisteredModulePath(char (&path)[kModulePathBytes + 1]) {
  wchar_t wide[kGuidTextChars];
  StringFromGUID2(CLSID_KeltoAudioDecoder, wide, kGuidTextChars);
  char clsid[kGuidTextChars];
  WideCharToMultiByte(CP_ACP, 0, wide, -1, clsid, sizeof clsid, nullptr, nullptr);
  // The text takes 6 + 38 + 16 = 60 characters and a terminator, which fits.
  char key_name[96];
  std::snprintf(key_name, sizeof key_name, "CLSID\\%s\\InprocServer32\\", clsid);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // One byte less than the buffer, which keeps a place for the terminator. A longer value makes
  // the query fail, and the function returns false.
  DWORD type = 0, size = kModulePathBytes;
  const LONG read =
      RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The registry may hold a string without its terminator. The query sets size to the bytes read,
  // so a 20-byte value is ended at path[20].
  path[std::min<DWORD>(size, kModulePathBytes)] = '\0';
  return true;
}

}  // namespace

CGeneralProperties::CGeneralProperties(IUnknown* outer)
    : CBasePropertyPage(nullptr, outer, IDD_GENERAL_PAGE, IDS_PAGE_TITLE) {}

// The result is written only on failure, so the caller has to set it to success beforehand.
CUnknown* CGeneralProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* page = new (std::nothrow) CGeneralProperties(outer);
  if (!page && result) *result = E_OUTOFMEMORY;
  return page;
}

// Returns S_OK even when the object offers no ICodecAPI, so the page still opens, with an empty
// mode. Clearing the text first keeps a label from an earlier object from showing.
HRESULT CGeneralProperties::OnConnect(IUnknown* object) {
  output_mode_[0] = '\0';
  ComPtr<ICodecAPI> api;
  if (!object || FAILED(object->QueryInterface(IID_ICodecAPI, api.ReceiveVoid())) || !api) {
    return S_OK;
  }
  if (const char* label = OutputModeLabel(api.Get())) {
    std::snprintf(output_mode_, sizeof output_mode_, "%s", label);
  }
  return S_OK;
}

// Version words 0x00010002 and 0x00030004 show as "1.2.03.0004". A module without version data
// shows its path, and with no registered path the version control is left as it is.
HRESULT CGeneralProperties::OnActivate() {
  char path[kModulePathBytes + 1] = {};
  if (RegisteredModulePath(path)) {
    char text[kModulePathBytes + 1];
    VS_FIXEDFILEINFO info{};
    if (GetModuleVersion(path, &info)) {
      std::snprintf(text, sizeof text, "%u.%u.%02u.%04u",
                    static_cast<unsigned>(HIWORD(info.dwFileVersionMS)),
                    static_cast<unsigned>(LOWORD(info.dwFileVersionMS)),
                    static_cast<unsigned>(HIWORD(info.dwFileVersionLS)),
                    static_cast<unsigned>(LOWORD(info.dwFileVersionLS)));
    } else {
      std::snprintf(text, sizeof text, "%s", path);
    }
    SetDlgItemTextA(Window(), IDC_VERSION_TEXT, text);
  }
  SetDlgItemTextA(Window(), IDC_OUTPUT_MODE, output_mode_);
  ReportClean();
  return S_OK;
}

// The page holds nothing to apply, so no control makes it dirty.
INT_PTR CGeneralProperties::OnReceiveMessage(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_DESTROY:
      return TRUE;
    case WM_COMMAND:
      ReportClean();
      return TRUE;
    default:
      return CBasePropertyPage::OnReceiveMessage(window, message, wparam, lparam);
  }
}

// The site can be null, for instance when the page has not been given one yet.
void CGeneralProperties::ReportClean() {
  if (IPropertyPageSite* site = PageSite()) site->OnStatusChange(PROPPAGESTATUS_CLEAN);
}

// Writes to out only on success, so a caller's structure is untouched after false.
bool GetModuleVersion(const char* path, VS_FIXEDFILEINFO* out) {
  if (!path || !out) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block || !GetFileVersionInfoA(path, 0, size, block.get())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  // The root query yields a pointer into the block, not a copy. The structure must be copied out
  // before the block is freed on return.
  if (!VerQueryValueA(block.get(), "\\", &fixed, &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  *out = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  return true;
}

}  // namespace kelto
