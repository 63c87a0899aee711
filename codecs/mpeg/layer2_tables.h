// The tables of Layer II: ISO/IEC 11172-3 annex B, tables B.1, B.2a to B.2d and B.4.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/mpeg/mpa_frame_header.h"

namespace kelto {

inline constexpr uint32_t kSubbands = 32;
inline constexpr uint32_t kMaxAllocationCodes = 16;

// How the samples of a subband are coded: B.4. Class 0 is a subband without allocation.
struct Layer2Quantiser {
  uint32_t levels = 0;
  uint32_t bits = 0;     // of one sample, or of a group of three
  bool grouped = false;  // three samples share one code
  float step = 0;        // 2 / levels
};

inline constexpr uint32_t kQuantiserClasses = 18;

// For a grouped class, the three samples of each code v of L levels that its bits can hold:
// v mod L, (v / L) mod L and v / L^2 (clause 2.4.3.3.4), one to a byte, by v. None for a class
// whose samples have codes of their own.
const uint32_t* UngroupedCodes(uint32_t quantiser_class);
const Layer2Quantiser& QuantiserOf(uint32_t quantiser_class);

// One bit-allocation table: for each subband the width of its allocation code and the class that
// each code selects.
struct Layer2AllocationRow {
  uint8_t codeBits;
  std::array<uint8_t, kMaxAllocationCodes> classes;
};

struct Layer2AllocationTable {
  uint32_t subbandLimit;
  std::array<const Layer2AllocationRow*, kSubbands> rows;
};

// The table for a frame; none for a single channel above 192 kbit/s, which B.2 does not provide
// for.
const Layer2AllocationTable* SelectAllocationTable(const MpaFrameHeader& header);

// B.1: 2 x 2^(-index / 3), and 0 for the unused index 63, times `kSynthesisInputScale`.
inline constexpr uint32_t kScaleFactorIndices = 64;
inline constexpr float kSynthesisInputScale = 16384.0f;
const std::array<float, kScaleFactorIndices>& ScaleFactors();

}  // namespace kelto
