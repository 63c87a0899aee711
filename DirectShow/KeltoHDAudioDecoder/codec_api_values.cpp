// What values the settings take: ranges, integer lists, the system's sound devices and the
// standard output-format identifiers.
#include <dsound.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/audio_filter_public_api.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"

namespace kelto {
namespace {

constexpr size_t kMaxSoundDevices = 20;
constexpr size_t kDeviceTextBytes = 512;
constexpr size_t kListTextChars = 1024;
constexpr int kGuidTextChars = 39;  // braces, 36 characters and the terminator

struct SoundDevice {
  bool hasGuid = false;
  char description[kDeviceTextBytes] = {};
  char module[kDeviceTextBytes] = {};
  GUID guid = GUID_NULL;
};

struct SoundDeviceList {
  size_t count = 0;
  SoundDevice entries[kMaxSoundDevices];
};

void CopyText(char (&field)[kDeviceTextBytes], const char* text) {
  std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// DirectSoundEnumerateA's callback. The entry without a GUID is the primary driver, listed again
// under its own GUID.
BOOL CALLBACK EnumSoundDeviceCallback(GUID* guid, LPCSTR description, LPCSTR module,
                                      void* context) {
  auto* list = static_cast<SoundDeviceList*>(context);
  if (list->count == kMaxSoundDevices) return FALSE;
  if (!guid) return TRUE;
  SoundDevice& entry = list->entries[list->count++];
  entry.hasGuid = true;
  entry.guid = *guid;
  CopyText(entry.description, description);
  CopyText(entry.module, module);
  return TRUE;
}

// An array of VARIANTs that frees its strings and itself unless handed out.
class VariantArray {
 public:
  explicit VariantArray(size_t count)
      : count_(count), items_(static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * count))) {
    if (items_) {
      for (size_t i = 0; i < count_; ++i) VariantInit(&items_[i]);
    }
  }
  ~VariantArray() {
    if (!items_) return;
    for (size_t i = 0; i < count_; ++i) VariantClear(&items_[i]);
    CoTaskMemFree(items_);
  }
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;

  bool Allocated() const { return items_ != nullptr; }
  VARIANT& operator[](size_t i) { return items_[i]; }
  bool SetString(size_t i, const wchar_t* text) {
    items_[i].bstrVal = SysAllocString(text);
    if (!items_[i].bstrVal) return false;
    items_[i].vt = VT_BSTR;
    return true;
  }
  HRESULT HandOut(VARIANT** values, ULONG* count) {
    *values = std::exchange(items_, nullptr);
    *count = static_cast<ULONG>(count_);
    return S_OK;
  }

 private:
  size_t count_;
  VARIANT* items_;
};

HRESULT SoundDeviceStrings(VARIANT** values, ULONG* count) {
  auto list = std::make_unique<SoundDeviceList>();
  DirectSoundEnumerateA(&EnumSoundDeviceCallback, list.get());
  VariantArray array(list->count);
  if (list->count && !array.Allocated()) return E_OUTOFMEMORY;
  for (size_t i = 0; i < list->count; ++i) {
    char text[kListTextChars];
    std::snprintf(text, sizeof text, "%s|%s", list->entries[i].description,
                  list->entries[i].module);
    wchar_t wide[kListTextChars] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(kListTextChars));
    wide[kListTextChars - 1] = L'\0';
    if (!array.SetString(i, wide)) return E_OUTOFMEMORY;
  }
  return array.HandOut(values, count);
}

// Each identifier's registry text without its braces.
HRESULT OutputFormatStrings(VARIANT** values, ULONG* count) {
  const auto formats = OutputFormatIdentifiers();
  VariantArray array(formats.size());
  if (!array.Allocated()) return E_OUTOFMEMORY;
  for (size_t i = 0; i < formats.size(); ++i) {
    wchar_t text[kGuidTextChars];
    StringFromGUID2(formats[i], text, kGuidTextChars);
    text[kGuidTextChars - 2] = L'\0';
    if (!array.SetString(i, text + 1)) return E_OUTOFMEMORY;
  }
  return array.HandOut(values, count);
}

}  // namespace

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::GetParameterRange(const GUID* api,
                                                                      VARIANT* minimum,
                                                                      VARIANT* maximum,
                                                                      VARIANT* step) {
  if (!api || !minimum || !maximum || !step) return E_POINTER;
  minimum->vt = VT_INT;
  minimum->intVal = 0;
  maximum->vt = VT_INT;
  const CodecPropertyInfo* property = FindCodecProperty(*api);
  if (!property || property->range == RangeKind::kNone) return S_FALSE;
  maximum->intVal = property->rangeMaximum;
  if (property->range == RangeKind::kStepped) {
    step->vt = VT_INT;
    step->intVal = 1;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::GetParameterValues(const GUID* api,
                                                                       VARIANT** values,
                                                                       ULONG* count) {
  if (!api || !values || !count) return E_POINTER;
  const CodecPropertyInfo* property = FindCodecProperty(*api);
  if (!property) return E_FAIL;
  const bool devices = property->list == ValueListKind::kSoundDevices;
  if (devices || property->list == ValueListKind::kOutputFormats) {
    const HRESULT result =
        devices ? SoundDeviceStrings(values, count) : OutputFormatStrings(values, count);
    if (result == E_OUTOFMEMORY) {
      *values = nullptr;
      *count = 0;
    }
    return result;
  }

  ValueListContext context;
  context.speakerConfig = SystemSpeakerConfig;
  if (Input()) context.inputChannels = Input()->Format().channels;
  const std::vector<uint32_t> list = IntegerValueList(*property, context);
  if (list.empty()) return E_FAIL;
  VariantArray array(list.size());
  if (!array.Allocated()) {
    *values = nullptr;
    return E_OUTOFMEMORY;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    array[i].vt = VT_INT;
    array[i].intVal = static_cast<INT>(list[i]);
  }
  return array.HandOut(values, count);
}

}  // namespace kelto
