/*
 * Writes small language files to a temporary directory, loads them into the program-wide language
 * table and checks lookups, exception messages and fallbacks. A lookup gives an empty string for
 * an id without a translation, and an exception then uses the default text. Because the table is a
 * single shared instance, the fixture returns it to the embedded English after each test;
 * otherwise translated messages would reach other tests.
 */
#include "support/language_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/kelto_exception.h"

namespace kelto {
namespace {

using Language = KeltoText::LanguageImpl;
// Indices into the language table. The fixture writes files for German and French, and none for
// Italian.
constexpr uint32_t kGerman = 7, kFrench = 6, kItalian = 8;

// A language file of `text`, with a byte-order mark, in either byte order.
void WriteLanguageFile(const std::filesystem::path& path, const std::u16string& text,
                       bool big_endian) {
  std::ofstream out(path, std::ios::binary);
  // The mark goes out in the same byte order as the text, as FF FE or FE FF, which is how a reader
  // can tell the two apart.
  for (const char16_t unit : u"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out.put(big_endian ? high : low).put(big_endian ? low : high);
  }
}

class LanguageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::path(::testing::TempDir()) / "kelto_languages";
    std::filesystem::create_directories(directory_);
    // Each line is a case: trailing blanks are cut, 0x10 is read as 16, the second -2 replaces the
    // first, and the last line counts without a line end. Comments, the id 0, an indented line and
    // a line without a number give no entry.
    const std::u16string text =
        u"-3 Laufzeitfehler: %0  \r\n\r\n# -1 a comment\n; another\n0x10 sechzehn\n"
        u"0 zero\n 5 indented\n-4\n-2 erst\n-2 dann\nkeine Zahl\n-13 \u00DCberlauf";
    WriteLanguageFile(directory_ / "DEU.txt", text, false);
    WriteLanguageFile(directory_ / "FRA.txt", text, true);
  }
  void TearDown() override { Language::Instance().SetLanguage(Language::kEmbeddedEnglish, ""); }

  Utf8Text Directory() const { return directory_.string(); }

  std::filesystem::path directory_;
};

TEST_F(LanguageTable, LoadsTranslationsAndKeepsTheDefaultsOfTheRest) {
  Language& language = Language::Instance();
  language.SetLanguage(kGerman, Directory());
  EXPECT_EQ(language.GetLanguageIndex(), kGerman);
  EXPECT_EQ(language.Lookup(-3), "Laufzeitfehler: %0");
  EXPECT_EQ(language.Lookup(16), "sechzehn");
  EXPECT_EQ(language.Lookup(-2), "dann");
  // The literal is split because a hex escape takes every hex digit that follows, and "b" and "e"
  // are such digits.
  EXPECT_EQ(language.Lookup(-13),
            "\xC3\x9C"
            "berlauf");
  EXPECT_EQ(language.Lookup(-1), "");
  EXPECT_EQ(language.Lookup(5), "");
  EXPECT_EQ(language.Lookup(0), "");

  EXPECT_EQ(KeltoException{std::runtime_error("x")}.GetMessage(), "Laufzeitfehler: x");
  // The file names -1 only in a comment, so the default text is used.
  EXPECT_EQ(KeltoException{std::bad_alloc()}.GetMessage(), "memory allocation error");
  EXPECT_EQ(KeltoException(texts::kUnknownError).GetMessage(), "unknown error: %0");  // empty text
}

TEST_F(LanguageTable, ABigEndianFileLoadsTheSame) {
  Language& language = Language::Instance();
  language.SetLanguage(kGerman, Directory());
  // Kept as a copy, since the next selection replaces the loaded texts.
  const Utf8Text german = language.Lookup(-3);
  language.SetLanguage(kFrench, Directory());
  EXPECT_EQ(language.GetLanguageIndex(), kFrench);
  EXPECT_EQ(language.Lookup(-3), german);
  EXPECT_EQ(language.Lookup(-13),
            "\xC3\x9C"
            "berlauf");
}

TEST_F(LanguageTable, SelectingAgainKeepsAndAMissingFileFallsBackToEnglish) {
  Language& language = Language::Instance();
  language.SetLanguage(kGerman, Directory());
  std::filesystem::remove(directory_ / "DEU.txt");
  // With the file gone, the texts can survive only if selecting the current language again does
  // not reload it.
  language.SetLanguage(kGerman, Directory());
  EXPECT_EQ(language.Lookup(-3), "Laufzeitfehler: %0");

  language.SetLanguage(kItalian, Directory());
  EXPECT_EQ(language.GetLanguageIndex(), Language::kEmbeddedEnglish);
  // The German texts must go too, not just the index.
  EXPECT_EQ(language.Lookup(-3), "");

  language.SetLanguage(kFrench, Directory());
  language.SetLanguage(Language::kEmbeddedEnglish, Directory());
  EXPECT_EQ(language.Lookup(-3), "");
  EXPECT_EQ(language.GetLanguageEntry(17)->name, std::string("Default (Embedded English)"));
  EXPECT_STREQ(language.GetLanguageEntry(11)->code, "NOR");
  // 17 is the last valid index; beyond it the result is null.
  EXPECT_EQ(language.GetLanguageEntry(18), nullptr);
}

}  // namespace
}  // namespace kelto
