/*
 * Writes and removes the registry entries that let COM and the filter graph find the filter
 * module. Registering goes in two steps, first a CLSID key for the decoder and one for its
 * property page, then the decoder's entry with the filter mapper; removal takes the mapper's entry
 * away first and the keys after it. Both ways stop at the first step that fails and turn its error
 * code into an outcome that tells missing rights apart from other failures.
 */
#include "tools/filter_installer.h"

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"

namespace kelto {
namespace {

// A GUID in text is 32 hex digits, 4 hyphens and 2 braces, 38 characters, and the terminating null
// makes 39.
constexpr int kGuidTextChars = 39;

std::wstring ClassKey(const CLSID& clsid) {
  wchar_t text[kGuidTextChars];
  StringFromGUID2(clsid, text, kGuidTextChars);
  return std::wstring(L"CLSID\\") + text;
}

bool RegistryDenied(LONG error) { return error == ERROR_ACCESS_DENIED; }
bool ComDenied(HRESULT result) {
  return result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

InstallOutcome Failure(bool denied, const std::string& what) {
  if (denied) return {InstallResult::kNoRights, what + ": administrator rights are needed"};
  return {InstallResult::kFailed, what + " failed"};
}

// The size is in bytes and counts the terminating null, as REG_SZ data requires: "Both" is stored
// as (4 + 1) * 2 = 10 bytes. A null `name` sets the key's default value.
LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// HKEY_CLASSES_ROOT\CLSID\{class}: its name, and the in-process server with its threading model.
LONG RegisterClass(const CLSID& clsid, const wchar_t* name, const std::wstring& module_path) {
  const std::wstring class_key = ClassKey(clsid);
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, nullptr, 0, KEY_WRITE,
                               nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = SetString(key, nullptr, name);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return error;
  const std::wstring server_key = class_key + L"\\InprocServer32";
  error = RegCreateKeyExW(HKEY_CLASSES_ROOT, server_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          &key, nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = SetString(key, nullptr, module_path);
  // The key is closed whether or not both values were written, and the first error is the one
  // returned.
  if (error == ERROR_SUCCESS) error = SetString(key, L"ThreadingModel", L"Both");
  RegCloseKey(key);
  return error;
}

// A key that is not there counts as removed, so unregistering twice, or after a partial
// registration, still succeeds.
LONG UnregisterClass(const CLSID& clsid) {
  const LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str());
  return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

ComPtr<IFilterMapper2> FilterMapper(HRESULT* result) {
  ComPtr<IFilterMapper2> mapper;
  *result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             mapper.ReceiveVoid());
  return mapper;
}

}  // namespace

InstallOutcome RegisterFilterModule(const std::wstring& module_path) {
  if (GetFileAttributesW(module_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {InstallResult::kFailed, "QuorvantelAudio.dll is not beside the installer"};
  }
  for (auto [clsid, name] : {std::pair{&CLSID_KeltoAudioDecoder, kAudioFilterName},
                             {&CLSID_KeltoAudioPropertyPage, kPropertyPageName}}) {
    const LONG error = RegisterClass(*clsid, name, module_path);
    if (error != ERROR_SUCCESS) return Failure(RegistryDenied(error), "registering the classes");
  }
  HRESULT result = S_OK;
  ComPtr<IFilterMapper2> mapper = FilterMapper(&result);
  // The pointer decides whether to go on; `result` serves only to word the failure.
  if (!mapper) return Failure(ComDenied(result), "opening the filter mapper");
  // The setup data's pins are the mapper's first version of pin records, field for field.
  const AMOVIESETUP_FILTER& setup = AudioFilterSetup();
  REGFILTER2 filter{};
  // REGFILTER2 holds a union, and version 1 says that its cPins and rgPins members are the ones
  // filled in.
  filter.dwVersion = 1;
  filter.dwMerit = setup.merit;
  filter.cPins = setup.pin_count;
  filter.rgPins = setup.pins;
  result = mapper->RegisterFilter(*setup.clsid, setup.name, nullptr, &CLSID_LegacyAmFilterCategory,
                                  nullptr, &filter);
  if (FAILED(result)) return Failure(ComDenied(result), "registering the filter");
  // A default outcome is kDone with an empty message.
  return {};
}

InstallOutcome UnregisterFilterModule() {
  HRESULT result = S_OK;
  ComPtr<IFilterMapper2> mapper = FilterMapper(&result);
  if (!mapper) return Failure(ComDenied(result), "opening the filter mapper");
  result =
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_KeltoAudioDecoder);
  // Nothing to remove is no failure.
  if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return Failure(ComDenied(result), "removing the filter");
  }
  for (const CLSID* clsid : {&CLSID_KeltoAudioDecoder, &CLSID_KeltoAudioPropertyPage}) {
    const LONG error = UnregisterClass(*clsid);
    if (error != ERROR_SUCCESS) return Failure(RegistryDenied(error), "removing the classes");
  }
  return {};
}

}  // namespace kelto
