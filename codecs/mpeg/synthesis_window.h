#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto {

inline constexpr size_t kSynthesisWindowLength = 512;

// D[i] of ISO/IEC 11172-3 table B.3 is kSynthesisWindow[i] / 65536.
extern const std::array<int32_t, kSynthesisWindowLength> kSynthesisWindow;

}  // namespace kelto
