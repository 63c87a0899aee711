/*
 * Converts text by way of wide strings, so that each pair of encodings needs only the conversions
 * to and from wide. On Windows the system does the work, called once to measure and once to
 * convert; elsewhere a small UTF-8 encoder and decoder do it, and the ANSI functions simply
 * forward to the UTF-8 ones. Malformed input there becomes U+FFFD instead of stopping the
 * conversion.
 */
#include "support/text_conversion.h"

#include <cstdint>

#include "platform/win32.h"

namespace kelto {

#ifdef _WIN32
namespace {

// Measures, then converts into a buffer of that size.
WideText ToWide(std::string_view text, UINT code_page) {
  // The system call reports a size of zero as an error, so empty text is answered before it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With an explicit size the count includes no terminator, so it is exactly the length of the
  // string to make.
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  WideText wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace

WideText ConvertWideFromUtf16(std::u16string_view units) { return {units.begin(), units.end()}; }
AnsiText ConvertWideToAnsi(std::wstring_view text) { return FromWide(text, CP_ACP); }
WideText ConvertAnsiToWide(std::string_view text) { return ToWide(text, CP_ACP); }
WideText ConvertUtf8ToWide(std::string_view text) { return ToWide(text, CP_UTF8); }
Utf8Text ConvertWideToUtf8(std::wstring_view text) { return FromWide(text, CP_UTF8); }

#else
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(Utf8Text& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC3, 0xA9.
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One code point from the front of `text`; a malformed sequence gives the replacement character.
char32_t TakeUtf8(std::string_view& text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  // The tests run from the highest lead down, so each needs only a lower bound. A continuation
  // byte, 0x80 to 0xBF, cannot lead and gives 0.
  const size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
  // Only one byte is dropped, so a sequence cut off by the end of the text gives one replacement
  // for each byte left.
  if (length == 0 || length > text.size()) {
    text.remove_prefix(1);
    return kReplacement;
  }
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) {
      // The byte that broke the sequence stays in the text, as it may itself begin the next
      // character.
      text.remove_prefix(i);
      return kReplacement;
    }
    code = code << 6 | (next & 0x3F);
  }
  text.remove_prefix(length);
  return code;
}

}  // namespace

WideText ConvertWideFromUtf16(std::u16string_view units) {
  WideText out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // A high and a low surrogate join into one code point, and the increment steps over the
      // second. 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      // A surrogate without its partner; the unit after it is still read on its own.
      code = kReplacement;
    }
    out += static_cast<wchar_t>(code);
  }
  return out;
}

AnsiText ConvertWideToAnsi(std::wstring_view text) { return ConvertWideToUtf8(text); }
WideText ConvertAnsiToWide(std::string_view text) { return ConvertUtf8ToWide(text); }

WideText ConvertUtf8ToWide(std::string_view text) {
  WideText out;
  while (!text.empty()) out += static_cast<wchar_t>(TakeUtf8(text));
  return out;
}

Utf8Text ConvertWideToUtf8(std::wstring_view text) {
  Utf8Text out;
  for (const wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}
#endif

AnsiText ConvertUtf8ToAnsi(std::string_view text) {
  return ConvertWideToAnsi(ConvertUtf8ToWide(text));
}
Utf8Text ConvertAnsiToUtf8(std::string_view text) {
  return ConvertWideToUtf8(ConvertAnsiToWide(text));
}

}  // namespace kelto
