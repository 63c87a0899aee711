// The filter's property page: the product line with the version of the module file as it is
// registered, and the output mode read through the filter's ICodecAPI. It changes nothing and is
// never dirty.
#pragma once

#include "DirectShow/BaseClasses/property_page.h"

namespace kelto {

class CGeneralProperties final : public CBasePropertyPage {
 public:
  static constexpr size_t kOutputModeChars = 260;

  explicit CGeneralProperties(IUnknown* outer);

  // The class factory's creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  const char* OutputModeText() const { return output_mode_; }

 private:
  void ReportClean();

  char output_mode_[kOutputModeChars] = {};
};

// The fixed file information of a module's version resource; false when it has none.
bool GetModuleVersion(const char* path, VS_FIXEDFILEINFO* out);

}  // namespace kelto
