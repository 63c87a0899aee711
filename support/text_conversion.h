// Conversions between the three kinds of text of the support library: UTF-8 (in which messages are
// kept), the process's ANSI code page, and UTF-16 (wide). Outside Windows the ANSI code page is
// taken to be UTF-8 and wide text is UTF-32.
#pragma once

#include <string>
#include <string_view>

namespace kelto {

using Utf8Text = std::string;
using AnsiText = std::string;
using WideText = std::wstring;

WideText ConvertWideFromUtf16(std::u16string_view units);

AnsiText ConvertWideToAnsi(std::wstring_view text);
WideText ConvertAnsiToWide(std::string_view text);
WideText ConvertUtf8ToWide(std::string_view text);
Utf8Text ConvertWideToUtf8(std::wstring_view text);
AnsiText ConvertUtf8ToAnsi(std::string_view text);
Utf8Text ConvertAnsiToUtf8(std::string_view text);

}  // namespace kelto
