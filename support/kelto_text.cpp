#include "support/kelto_text.h"

#include <string>

#include "support/language_table.h"

namespace kelto {
namespace {

constinit KeltoText* catalogue = nullptr;

}  // namespace

KeltoText::KeltoText(int32_t id, const char* default_text)
    : id_(id), default_text_(default_text), next_(nullptr) {
  KeltoText** place = &catalogue;
  while (*place && (*place)->id_ <= id) place = &(*place)->next_;
  next_ = *place;
  *place = this;
}

KeltoText::KeltoText(const KeltoText& other)
    : id_(other.id_), default_text_(other.default_text_), next_(this) {}

KeltoText::~KeltoText() { Unlink(); }

void KeltoText::Unlink() {
  if (!InCatalogue()) return;
  for (KeltoText** place = &catalogue; *place; place = &(*place)->next_) {
    if (*place == this) {
      *place = next_;
      break;
    }
  }
  next_ = this;
}

const KeltoText* KeltoText::First() { return catalogue; }

void KeltoText::GetText(Utf8Text& out) const {
  out = KeltoText::LanguageImpl::Instance().Lookup(id_);
  if (out.empty() && default_text_) out = ConvertAnsiToUtf8(default_text_);
}

void KeltoText::Format(Utf8Text& out, const std::vector<Utf8Text>& arguments) const {
  Utf8Text text;
  KeltoText::GetText(text);  // the plain text, whatever the arguments of a derived one
  for (size_t i = 0; i < arguments.size(); ++i) {
    AnsiText marker(1, '%');
    marker.append(std::to_string(i));
    marker = ConvertAnsiToUtf8(marker);
    for (size_t at = text.find(marker); at != Utf8Text::npos;
         at = text.find(marker, at + arguments[i].size())) {
      text.replace(at, marker.size(), arguments[i]);
    }
  }
  out = std::move(text);
}

namespace texts {
const KeltoText kMemoryAllocation(-1, "memory allocation error");
const KeltoText kInternalError(-2, "internal software error: %0, line %1");
const KeltoText kRuntimeError(-3, "runtime error: %0");
const KeltoText kUnknownError(-4, "unknown error: %0");
const KeltoText kSystemError(-11, "operating system error: number = %0 - %1");
const KeltoText kGdiplusError(-12, "operating system error: Gdiplus::Status = %0");
const KeltoText kHresultError(-13, "operating system error: HRESULT = %0 - %1");
const KeltoText kMmresultError(-14, "operating system error: MMRESULT = %0");
const KeltoText kQuickTimeError(-15, "QuickTime system error: number = %0");
const KeltoText kEmpty(0, "");
}  // namespace texts

}  // namespace kelto
