/*
 * Checks how message texts are filled in, how the catalogue orders them, and how exceptions are
 * converted, cloned and raised again. The catalogue is shared by the whole program: a text joins
 * it when constructed with an id, while a copy stays out. The tests therefore keep their own texts
 * local, so that they do not remain in the list. The last test covers the scoped lock.
 */
#include "support/kelto_exception.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/critical_section.h"

namespace kelto {
namespace {

// The entry lives only for this call, so -99 does not appear among the ids that the catalogue test
// compares.
Utf8Text Formatted(const char* text, const std::vector<Utf8Text>& arguments) {
  const KeltoText entry(-99, text);
  Utf8Text out;
  entry.Format(out, arguments);
  return out;
}

TEST(KeltoText, FormatReplacesEachMarkerOnceAndLeavesTheRest) {
  struct Case {
    const char* text;
    std::vector<Utf8Text> arguments;
    const char* expected;
  };
  // Arguments are applied in order, each over the whole text: in the third case "%0 %1" becomes
  // "%1 %1" and then "b b". A marker without an argument stays, and an argument without a marker
  // is ignored.
  for (const Case& c : {
           Case{"%0%0", {"a"}, "aa"},
           Case{"%0", {"%0"}, "%0"},           // an argument holding its own marker ends
           Case{"%0 %1", {"%1", "b"}, "b b"},  // later markers are found in earlier arguments
           Case{"%0 and %2", {"x"}, "x and %2"},
           Case{"none", {"x", "y"}, "none"},
           Case{"line %1 of %0", {"f.cpp", "12"}, "line 12 of f.cpp"},
       }) {
    EXPECT_EQ(Formatted(c.text, c.arguments), c.expected) << c.text;
  }
}

TEST(KeltoText, TheCatalogueIsSortedAndCopiesStayOutOfIt) {
  std::vector<int32_t> ids;
  for (const KeltoText* text = KeltoText::First(); text; text = text->Next()) {
    ids.push_back(text->GetId());
  }
  // The list is exact, so a text added to the program's catalogue has to be added here as well.
  EXPECT_EQ(ids, (std::vector<int32_t>{-15, -14, -13, -12, -11, -4, -3, -2, -1, 0}));

  // Two entries may share an id; they then stand in the order of their construction.
  const KeltoText first(-7, "first"), second(-7, "second");
  const KeltoText* at = KeltoText::First();
  while (at && at->GetId() != -7) at = at->Next();
  ASSERT_TRUE(at);
  EXPECT_STREQ(at->DefaultText(), "first");
  EXPECT_STREQ(at->Next()->DefaultText(), "second");
  {
    const KeltoText copy(first);  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_FALSE(copy.InCatalogue());
  }
  // The end of the copy's life must not unlink the original or disturb its neighbours.
  EXPECT_EQ(at->Next(), &second);
}

TEST(KeltoException, ConvertsStandardExceptions) {
  const KeltoException memory{std::bad_alloc()};
  EXPECT_EQ(memory.GetCode(), -1);
  EXPECT_EQ(memory.GetMessage(), "memory allocation error");
  const KeltoException runtime{std::runtime_error("x")};
  EXPECT_EQ(runtime.GetCode(), -3);
  EXPECT_EQ(runtime.GetMessage(), "runtime error: x");
  EXPECT_STREQ(runtime.what(), "runtime error: x");

  KeltoException original(texts::kUnknownError);
  original.SetAuxText("aux");
  // The cast selects the conversion from std::exception, which must still find the KeltoException
  // behind the reference. Otherwise the code would be that of a runtime error and the auxiliary
  // text would be lost.
  const KeltoException copied{static_cast<const std::exception&>(original)};
  EXPECT_EQ(copied.GetCode(), -4);
  EXPECT_EQ(copied.GetMessage(), "unknown error: %0");
  EXPECT_EQ(copied.GetAuxText(), "aux");
}

TEST(KeltoException, CloneAndRaiseKeepTheDynamicType) {
  const SystemException::Win32 error(5);
  const std::unique_ptr<KeltoException> clone = error.Clone();
  ASSERT_TRUE(dynamic_cast<const SystemException::Win32*>(clone.get()));
  EXPECT_EQ(static_cast<const SystemException::Win32&>(*clone).GetError(), 5u);
  try {
    // Raising goes through a base pointer, where a plain throw of the dereferenced clone would
    // slice it to KeltoException and miss the handler below.
    clone->Raise();
  } catch (const SystemException::Win32& raised) {
    EXPECT_EQ(raised.GetCode(), -11);
    EXPECT_EQ(raised.GetMessage(), error.GetMessage());
    return;
  } catch (...) {
  }
  ADD_FAILURE() << "not raised as SystemException::Win32";
}

TEST(SystemException, MessageNamesTheNumberAndTheSystemsWords) {
  const SystemException::Win32 error(5);
  EXPECT_EQ(error.GetCode(), -11);
  const Utf8Text prefix = "operating system error: number = 0x00000005 - ";
  // Only the prefix is compared, because the words after it come from the system and vary with its
  // language.
  ASSERT_EQ(error.GetMessage().substr(0, prefix.size()), prefix);
#ifdef _WIN32
  EXPECT_NE(error.GetMessage().substr(prefix.size()), "n/a");
  EXPECT_GT(error.GetMessage().size(), prefix.size() + 3);
#endif
  // Bit 29 marks codes reserved for applications, so Windows has no text for this number and the
  // message ends in "n/a".
  EXPECT_EQ(SystemException::Win32(0x2000FFFF).GetMessage(),
            "operating system error: number = 0x2000FFFF - n/a");
}

#ifdef _WIN32
TEST(KeltoException, WhatGivesTheAnsiForm) {
  const Utf8Text text = "caf\xC3\xA9 \xE6\x97\xA5";  // an e acute, then a character of no ANSI page
  const KeltoException error{std::runtime_error(ConvertUtf8ToAnsi(text))};
  const std::string what = error.what();
  EXPECT_EQ(what, ConvertUtf8ToAnsi("runtime error: " + text));
  EXPECT_NE(what, "runtime error: " + text);
}
#endif

class CountingSection final : public BaseCriticalSection {
 public:
  void Lock() override { ++locks; }
  void Unlock() override { ++unlocks; }
  int locks = 0, unlocks = 0;
};

TEST(CriticalSection, AScopedHolderLocksOnlyASection) {
  CountingSection section;
  { KeltoAutoCriticalSection hold(&section); }
  { KeltoAutoCriticalSection hold(nullptr); }
  EXPECT_EQ(section.locks, 1);
  EXPECT_EQ(section.unlocks, 1);
  KeltoCriticalSection recursive;
  // Both holders are on one thread, so this would never return if the section were not recursive.
  KeltoAutoCriticalSection outer(&recursive);
  KeltoAutoCriticalSection inner(&recursive);
}

}  // namespace
}  // namespace kelto
