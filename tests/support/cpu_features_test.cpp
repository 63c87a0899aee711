/*
 * Checks how a processor's CPUID words become a class and how the class becomes a feature mask.
 * The classification takes its words as arguments, so a table can cover processors other than the
 * one running the test; the second test then reads the real one.
 */
#include "support/cpu_features.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

// Bits 23 and 25 of EDX in CPUID leaf 1 report MMX and SSE.
constexpr uint32_t kMmxFlag = 1u << 23;
constexpr uint32_t kSseFlag = 1u << 25;

// The family sits in bits 8 to 11 and the model in bits 4 to 7, so family 6 with model 0xA gives
// 0x6A0.
constexpr uint32_t Signature(uint32_t family, uint32_t model) { return family << 8 | model << 4; }

TEST(CpuFeatures, ClassIsAFunctionOfTheCpuidWords) {
  struct Case {
    const char* vendor;
    uint32_t leaves, signature, flags;
    CpuClass expected;
    uint32_t mask;
  };
  // The mask follows from the class and not directly from the flags: the same two flags give 0x03
  // for Intel family 6 and 0x07 for family 0xF, and family 4 gets 0 in spite of its MMX flag.
  const Case cases[] = {
      {"GenuineIntel", 0, Signature(6, 0), kMmxFlag | kSseFlag, CpuClass::kGeneric, 0},
      {"GenuineIntel", 0x100, Signature(6, 0), kMmxFlag, CpuClass::kGeneric, 0},  // low byte 0
      {"GenuineIntel", 1, Signature(4, 0), kMmxFlag, CpuClass::kGeneric, 0},
      {"GenuineIntel", 1, Signature(5, 0), 0, CpuClass::kPentium, 0},
      {"GenuineIntel", 1, Signature(5, 0), kMmxFlag, CpuClass::kPentiumMmx, 0x01},
      {"GenuineIntel", 1, Signature(6, 0), kMmxFlag, CpuClass::kPentium2, 0x01},
      {"GenuineIntel", 0x16, Signature(6, 0xA), kMmxFlag | kSseFlag, CpuClass::kPentium3, 0x03},
      {"GenuineIntel", 1, Signature(0xF, 0), kMmxFlag | kSseFlag, CpuClass::kWillamette, 0x07},
      // the extended family is not read: a family 6 of today takes the 8-byte paths
      {"GenuineIntel", 1, Signature(6, 0) | 0x0FF00000, kMmxFlag | kSseFlag, CpuClass::kPentium3,
       0x03},
      {"AuthenticAMD", 1, Signature(0xF, 0), kMmxFlag, CpuClass::kAmdAthlon, 0x11},
      {"AuthenticAMD", 1, Signature(5, 8), kMmxFlag, CpuClass::kAmdK6, 0x11},
      {"AuthenticAMD", 1, Signature(5, 7), kMmxFlag, CpuClass::kGenericMmx, 0x01},
      {"AuthenticAMD", 1, Signature(5, 7), 0, CpuClass::kGeneric, 0},
      {"CyrixInstead", 1, Signature(6, 0), kMmxFlag, CpuClass::kGenericMmx, 0x01},
      {"CyrixInstead", 1, Signature(6, 0), 0, CpuClass::kGeneric, 0},
  };
  for (const Case& c : cases) {
    const CpuClass cpu = ClassifyCpu({c.vendor, c.leaves, c.signature, c.flags});
    EXPECT_EQ(cpu, c.expected) << c.vendor << " " << std::hex << c.signature;
    EXPECT_EQ(CpuClassFeatures(cpu), c.mask) << c.vendor << " " << std::hex << c.signature;
  }
  EXPECT_EQ(CpuClassName(CpuClass::kAmdK6), "AMD K6 with 3D NOW extension");
}

TEST(CpuFeatures, ThisProcessorIsClassifiedOnce) {
  // CPUID returns the vendor name in three registers of 4 bytes each.
  EXPECT_EQ(ReadCpuVendor().size(), 12u);
  EXPECT_EQ(DetectCpuClass(), DetectCpuClass());
  EXPECT_EQ(GetCpuFeatureMask(), CpuClassFeatures(DetectCpuClass()));
  // None of the masks in the table above contains 0x08, and the mask of the real processor must
  // not either.
  EXPECT_EQ(GetCpuFeatureMask() & 0x08, 0u);
}

}  // namespace
}  // namespace kelto
