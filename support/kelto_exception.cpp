#include "support/kelto_exception.h"

#include <cstdio>
#include <new>

namespace kelto {
namespace {

Utf8Text MessageOf(const KeltoText& text) {
  Utf8Text message;
  text.GetText(message);
  return message;
}

}  // namespace

KeltoException::KeltoException(const KeltoText& text)
    : code_(text.GetId()), message_(MessageOf(text)) {}

KeltoException::KeltoException(const KeltoException& other)
    : std::exception(other),
      code_(other.code_),
      message_(other.message_),
      aux_text_(other.aux_text_) {}

// Should building the message fail, the exception keeps code -1 and no message.
KeltoException::KeltoException(const std::exception& error) {
  try {
    if (const auto* kelto = dynamic_cast<const KeltoException*>(&error)) {
      code_ = kelto->code_;
      message_ = kelto->message_;
      aux_text_ = kelto->aux_text_;
    } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
      message_ = MessageOf(texts::kMemoryAllocation);
    } else {
      message_ =
          MessageOf(KeltoTextArgs(texts::kRuntimeError).Add(ConvertAnsiToUtf8(error.what())));
      code_ = texts::kRuntimeError.GetId();
    }
  } catch (const std::exception&) {
    code_ = texts::kMemoryAllocation.GetId();
    message_.clear();
  }
}

const char* KeltoException::what() const noexcept {
  try {
    what_ = ConvertUtf8ToAnsi(message_);
  } catch (const std::exception&) {
    what_.clear();
  }
  return what_.c_str();
}

std::unique_ptr<KeltoException> KeltoException::Clone() const {
  return std::make_unique<KeltoException>(*this);
}

KeltoException& KeltoException::SetAuxText(const AnsiText& text) {
  aux_text_ = text;
  return *this;
}

void KeltoException::Raise() const { throw KeltoException(*this); }

namespace SystemException {

Win32::Win32(uint32_t error)
    : KeltoException(KeltoTextArgs(texts::kSystemError)
                         .Add([error] {
                           char number[16];
                           std::snprintf(number, sizeof number, "0x%08lX",
                                         static_cast<unsigned long>(error));
                           return ConvertAnsiToUtf8(number);
                         }())
                         .Add(DescribeError(error))),
      error_(error) {}

std::unique_ptr<KeltoException> Win32::Clone() const { return std::make_unique<Win32>(*this); }

Win32& Win32::SetAuxText(const AnsiText& text) {
  KeltoException::SetAuxText(text);
  return *this;
}

void Win32::Raise() const { throw Win32(*this); }

Utf8Text DescribeError(uint32_t error) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0,
                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) return "n/a";
  // The system's words as they are, the line break at their end included.
  Utf8Text text = ConvertWideToUtf8({buffer, length});
  LocalFree(buffer);
  return text;
#else
  (void)error;
  return "n/a";
#endif
}

}  // namespace SystemException

}  // namespace kelto
