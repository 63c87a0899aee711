#include "support/cpu_features.h"

#include <cpuid.h>

#include <array>

namespace kelto {
namespace {

struct ClassTraits {
  std::string_view name;
  uint32_t features;
};

constexpr std::array<ClassTraits, 9> kClasses = {{
    {"Generic CPU", 0},
    {"Intel Pentium CPU", 0},
    {"Generic CPU with MMX extension", kCpuMmx},
    {"Intel Pentium CPU with MMX extension", kCpuMmx},
    {"Intel Pentium II CPU", kCpuMmx},
    {"AMD K6 with 3D NOW extension", kCpuMmx | kCpu3DNow},
    {"Intel Pentium III CPU", kCpuMmx | kCpuSse},
    {"AMD Athlon", kCpuMmx | kCpu3DNow},
    {"Intel Willamette", kCpuMmx | kCpuSse | kCpuSse2},
}};

struct Registers {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Zeros where the processor has no CPUID or no such leaf.
Registers Cpuid(unsigned leaf) {
  Registers r;
  __get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx);
  return r;
}

}  // namespace

CpuClass ClassifyCpu(const CpuidWords& words) {
  const uint32_t family = (words.signature >> 8) & 0xF;
  const uint32_t model = (words.signature >> 4) & 0xF;
  const bool mmx = words.features & bit_MMX;
  if ((words.highestLeaf & 0xFF) == 0 || family < 5) return CpuClass::kGeneric;

  if (words.vendor == "AuthenticAMD") {
    if (family >= 6) return CpuClass::kAmdAthlon;
    if (model >= 8) return CpuClass::kAmdK6;
  } else if (words.vendor == "GenuineIntel") {
    if (family >= 8) return CpuClass::kWillamette;
    if (words.features & bit_SSE) return CpuClass::kPentium3;
    if (mmx) return family >= 6 ? CpuClass::kPentium2 : CpuClass::kPentiumMmx;
    return CpuClass::kPentium;
  }
  return mmx ? CpuClass::kGenericMmx : CpuClass::kGeneric;
}

std::string_view CpuClassName(CpuClass cpu) { return kClasses[static_cast<size_t>(cpu)].name; }

uint32_t CpuClassFeatures(CpuClass cpu) { return kClasses[static_cast<size_t>(cpu)].features; }

std::string ReadCpuVendor() {
  const Registers leaf = Cpuid(0);
  const std::array<unsigned, 3> text = {leaf.ebx, leaf.edx, leaf.ecx};
  return {reinterpret_cast<const char*>(text.data()), sizeof text};
}

CpuClass DetectCpuClass() {
  static const CpuClass cpu = [] {
    const Registers leaf = Cpuid(1);
    return ClassifyCpu({ReadCpuVendor(), Cpuid(0).eax, leaf.eax, leaf.edx});
  }();
  return cpu;
}

uint32_t GetCpuFeatureMask() { return CpuClassFeatures(DetectCpuClass()); }

}  // namespace kelto
