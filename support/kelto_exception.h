// The support library's exceptions: a code, which is the id of a message text, and the message in
// UTF-8. SystemException::Win32 adds a Win32 error number and the system's own description of it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "platform/win32.h"  // before the names below, which the Windows headers may rename
#include "support/kelto_text.h"

namespace kelto {

class KeltoException : public std::exception {
 public:
  // The text's own, formatted when it has arguments.
  explicit KeltoException(const KeltoText& text);
  KeltoException(const KeltoException& other);
  KeltoException& operator=(const KeltoException&) = delete;
  // A KeltoException is copied; std::bad_alloc becomes text -1, anything else text -3 with its
  // own text.
  explicit KeltoException(const std::exception& error);
  ~KeltoException() override = default;

  // The message in the ANSI code page, valid until the next call.
  const char* what() const noexcept override;

  virtual std::unique_ptr<KeltoException> Clone() const;
  virtual const AnsiText& GetAuxText() const { return aux_text_; }
  virtual int32_t GetCode() const { return code_; }
  virtual const Utf8Text& GetMessage() const { return message_; }
  virtual KeltoException& SetAuxText(const AnsiText& text);
  [[noreturn]] virtual void Raise() const;

 private:
  int32_t code_ = texts::kMemoryAllocation.GetId();
  Utf8Text message_;
  AnsiText aux_text_;
  mutable AnsiText what_;
};

namespace SystemException {

class Win32 : public KeltoException {
 public:
  explicit Win32(uint32_t error);
  Win32(const Win32& other) = default;

  uint32_t GetError() const { return error_; }

  std::unique_ptr<KeltoException> Clone() const override;
  Win32& SetAuxText(const AnsiText& text) override;
  [[noreturn]] void Raise() const override;

 private:
  uint32_t error_;
};

// The system's description of an error number, "n/a" when it has none.
Utf8Text DescribeError(uint32_t error);

}  // namespace SystemException

}  // namespace kelto
