// Any bytes as the UTF-16 units of a language file: parsing reads nothing out of bounds, and each
// text it keeps is valid as its lines allow.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/language_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  for (const auto& [id, text] : kelto::KeltoText::LanguageImpl::ParseTranslations(units)) {
    if (id == 0 || text.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
