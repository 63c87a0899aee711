// Which family of processor this is, and the wide instructions that go with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelto {

enum class CpuClass : uint32_t {
  kGeneric,
  kPentium,
  kGenericMmx,
  kPentiumMmx,
  kPentium2,
  kAmdK6,
  kPentium3,
  kAmdAthlon,
  kWillamette,
};

inline constexpr uint32_t kCpuMmx = 0x01;
inline constexpr uint32_t kCpuSse = 0x02;
inline constexpr uint32_t kCpuSse2 = 0x04;
inline constexpr uint32_t kCpu3DNow = 0x10;

// What CPUID answers; all zero without the instruction.
struct CpuidWords {
  std::string vendor;
  uint32_t highestLeaf = 0;  // leaf 0, EAX
  uint32_t signature = 0;    // leaf 1, EAX
  uint32_t features = 0;     // leaf 1, EDX
};

CpuClass ClassifyCpu(const CpuidWords& words);
std::string_view CpuClassName(CpuClass cpu);
uint32_t CpuClassFeatures(CpuClass cpu);

// Of the processor that runs this process.
std::string ReadCpuVendor();
CpuClass DetectCpuClass();
uint32_t GetCpuFeatureMask();

}  // namespace kelto
