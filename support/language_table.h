// The language of the message texts: a fixed table of 18 languages, and the translations of the
// current one, loaded from a UTF-16 file named after the language's three-letter code.
//
// A language file is UTF-16 with a byte-order mark; each line holds an id (decimal, or 0x and
// hexadecimal), white space and the text. Lines that begin with ';' or '#', or with no number, or
// whose id is 0, are skipped; a later line for the same id replaces an earlier one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "support/kelto_text.h"

namespace kelto {

struct LanguageEntry {
  char code[4];
  const char* name;
};

class KeltoText::LanguageImpl {
 public:
  static constexpr uint32_t kLanguageCount = 18;
  static constexpr uint32_t kEmbeddedEnglish = 17;  // the texts' own defaults; no file

  static LanguageImpl& Instance();

  virtual ~LanguageImpl() = default;
  virtual uint32_t GetLanguageIndex() const;
  // Null for an index past the table.
  virtual const LanguageEntry* GetLanguageEntry(uint32_t index) const;
  // Empty when the current language has no translation of `id`.
  virtual Utf8Text Lookup(int32_t id) const;
  // Loads the language's file from `directory`. Selecting the current language again keeps what
  // is loaded; a file that cannot be read leaves the embedded English.
  virtual void SetLanguage(uint32_t index, const Utf8Text& directory);

  // Parses the units of a language file after its byte-order mark.
  static std::map<int32_t, Utf8Text> ParseTranslations(std::u16string_view units);

 private:
  LanguageImpl() = default;
};

}  // namespace kelto
