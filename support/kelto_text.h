// Numbered message texts. Each text has a negative id, which is also the code of the exception that
// carries it, and an English default that a language file may replace. Markers %0, %1, ... in a
// text stand for its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "support/text_conversion.h"

namespace kelto {

class KeltoText {
 public:
  class LanguageImpl;

  // Links the text into the catalogue, after every text whose id is not greater. Catalogue texts
  // are made only during static initialisation: the list has no lock.
  KeltoText(int32_t id, const char* default_text);
  // A copy is not in the catalogue.
  KeltoText(const KeltoText& other);
  KeltoText& operator=(const KeltoText&) = delete;
  virtual ~KeltoText();

  virtual int32_t GetId() const { return id_; }

  // The text with every marker %i replaced by argument i. The search for a marker goes on after
  // the argument put in its place, so an argument that holds its own marker ends; markers without
  // an argument stay.
  virtual void Format(Utf8Text& out, const std::vector<Utf8Text>& arguments) const;

  // The current language's translation, or the default.
  virtual void GetText(Utf8Text& out) const;

  const char* DefaultText() const { return default_text_; }
  bool InCatalogue() const { return next_ != this; }

  // The catalogue, in ascending order of id.
  static const KeltoText* First();
  const KeltoText* Next() const { return InCatalogue() ? next_ : nullptr; }

 private:
  void Unlink();

  int32_t id_;
  const char* default_text_;
  KeltoText* next_;
};

// A copy of a catalogue text with its arguments, which it formats as its own text.
class KeltoTextArgs final : public KeltoText {
 public:
  explicit KeltoTextArgs(const KeltoText& text) : KeltoText(text) {}

  KeltoTextArgs& Add(Utf8Text argument) {
    arguments_.push_back(std::move(argument));
    return *this;
  }

  void GetText(Utf8Text& out) const override { Format(out, arguments_); }

 private:
  std::vector<Utf8Text> arguments_;
};

// The texts of the support library.
namespace texts {
extern const KeltoText kMemoryAllocation;  // -1
extern const KeltoText kInternalError;     // -2: %0 file, %1 line
extern const KeltoText kRuntimeError;      // -3
extern const KeltoText kUnknownError;      // -4
extern const KeltoText kSystemError;       // -11: %0 number, %1 the system's description
extern const KeltoText kGdiplusError;      // -12
extern const KeltoText kHresultError;      // -13
extern const KeltoText kMmresultError;     // -14
extern const KeltoText kQuickTimeError;    // -15
extern const KeltoText kEmpty;             // 0
}  // namespace texts

}  // namespace kelto
