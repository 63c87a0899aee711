#include "support/language_table.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32.h"

namespace kelto {
namespace {

using Language = KeltoText::LanguageImpl;

constexpr std::array<LanguageEntry, Language::kLanguageCount> kLanguages = {{
    {"CHS", "Chinese (Simplified)"},
    {"CHT", "Chinese (Traditional)"},
    {"DAN", "Danish"},
    {"NLD", "Dutch"},
    {"ENU", "English"},
    {"FIN", "Finnish"},
    {"FRA", "French"},
    {"DEU", "German"},
    {"ITA", "Italian"},
    {"JPN", "Japanese"},
    {"KOR", "Korean"},
    {"NOR", "Norweigian"},
    {"PTG", "Portuguese"},
    {"PTB", "Portuguese (Brazil)"},
    {"ESN", "Spanish"},
    {"SVE", "Swedish"},
    {"THA", "Thai"},
    {"ENU", "Default (Embedded English)"},
}};

constexpr char16_t kSwappedByteOrderMark = 0xFFFE;

uint32_t current_language = Language::kEmbeddedEnglish;

std::map<int32_t, Utf8Text>& Translations() {
  static std::map<int32_t, Utf8Text> translations;
  return translations;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The id at the very start of the line: decimal with a sign, or 0x and hexadecimal digits. Moves
// `line` past it.
std::optional<int32_t> TakeId(std::string_view& line) {
  size_t at = 0;
  const bool negative = !line.empty() && line[0] == '-';
  if (!line.empty() && (line[0] == '-' || line[0] == '+')) ++at;
  if (at >= line.size() || !IsDigit(line[at])) return std::nullopt;
  int64_t value = 0;
  if (line[at] == '0' && at + 1 < line.size() && (line[at + 1] == 'x' || line[at + 1] == 'X')) {
    for (at += 2; at < line.size() && HexDigit(line[at]) >= 0; ++at) {
      value = (value * 16 + HexDigit(line[at])) & 0xFFFFFFFF;
    }
  } else {
    for (; at < line.size() && IsDigit(line[at]); ++at) {
      value = std::min<int64_t>(value * 10 + (line[at] - '0'), int64_t{1} << 32);
    }
  }
  line.remove_prefix(at);
  return static_cast<int32_t>(negative ? -value : value);
}

void ParseLine(std::string_view line, std::map<int32_t, Utf8Text>& out) {
  if (line.empty() || line[0] == ';' || line[0] == '#') return;
  const std::optional<int32_t> id = TakeId(line);
  if (!id || *id == 0) return;
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  out[*id] = Utf8Text(line);
}

std::optional<std::vector<uint8_t>> ReadFile(const Utf8Text& directory, const char* code) {
#ifdef _WIN32
  const WideText path = ConvertUtf8ToWide(directory) + L"\\" + ConvertAnsiToWide(code) + L".txt";
  std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), &fclose);
#else
  const std::string path = directory + "/" + code + ".txt";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &fclose);
#endif
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace

Language& Language::Instance() {
  static Language language;
  return language;
}

uint32_t Language::GetLanguageIndex() const { return current_language; }

const LanguageEntry* Language::GetLanguageEntry(uint32_t index) const {
  return index < kLanguages.size() ? &kLanguages[index] : nullptr;
}

Utf8Text Language::Lookup(int32_t id) const {
  const auto& translations = Translations();
  const auto found = translations.find(id);
  return found == translations.end() ? Utf8Text() : found->second;
}

std::map<int32_t, Utf8Text> Language::ParseTranslations(std::u16string_view units) {
  std::map<int32_t, Utf8Text> out;
  while (!units.empty()) {
    const size_t end = units.find_first_of(u"\r\n");
    const std::u16string_view line = units.substr(0, end);
    if (!line.empty()) ParseLine(ConvertWideToUtf8(ConvertWideFromUtf16(line)), out);
    if (end == std::u16string_view::npos) break;
    units.remove_prefix(end + 1);
  }
  return out;
}

void Language::SetLanguage(uint32_t index, const Utf8Text& directory) {
  if (index == current_language || index >= kLanguages.size()) return;
  Translations().clear();
  current_language = kEmbeddedEnglish;
  if (index == kEmbeddedEnglish) return;

  const std::optional<std::vector<uint8_t>> bytes = ReadFile(directory, kLanguages[index].code);
  if (!bytes) return;
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
  }
  if (!units.empty() && units[0] == kSwappedByteOrderMark) {
    for (char16_t& unit : units) unit = static_cast<char16_t>(unit << 8 | unit >> 8);
  }
  if (!units.empty()) Translations() = ParseTranslations(std::u16string_view(units).substr(1));
  current_language = index;
}

}  // namespace kelto
