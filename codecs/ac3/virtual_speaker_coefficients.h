// The coefficient sets of the virtual speaker renderer: one for each width (normal, wide) and
// sample rate (48, 44.1, 32 kHz). A set is kept as one flat sequence of 32-bit floats, in the
// order ParseVirtualSpeakerSet reads it; counts and skips are whole numbers stored as floats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelto {

// Rate indices: 0 = 48 kHz, 1 = 44.1 kHz, 2 = 32 kHz. The selection tables have room for 18 per
// width, of which only these three hold a set.
inline constexpr uint32_t kVirtualSpeakerRateSlots = 18;
inline constexpr uint32_t kVirtualSpeakerRates = 3;
// The longest working memory of any set, in values.
inline constexpr uint32_t kVirtualSpeakerMaxDelay = 3463;
inline constexpr size_t kShufflerMaxTaps = 20;

// One read of a room delay line: `skip` positions further down the walk, then `T` interpolation
// taps on consecutive frames.
struct RoomLineRead {
  int skip = 0;
  std::array<float, 3> taps{};
};

// y = b0·u + 2·h1·u1 + b2·u2 + 2·h3·y1 + h4·y2: the bass cut of a surround feed.
struct SurroundSection {
  float b0 = 0, h1 = 0, b2 = 0, h3 = 0, h4 = 0;
};

// An FIR whose taps lie two frames apart, at delays skip, skip + 2, …, skip + 2·(order + 2).
struct ShufflerFir {
  int order = 0;  // the stored count n: the filter has n + 3 taps
  int skip = 0;
  std::array<float, kShufflerMaxTaps> taps{};

  constexpr size_t TapCount() const { return static_cast<size_t>(order) + 3; }
};

struct VirtualSpeakerSet {
  int taps_per_read = 0;  // T: 2, or 3 in the 32 kHz sets
  std::array<RoomLineRead, 4> lines{};
  float gain_rs = 0, gain_ls = 0;
  SurroundSection right_section, left_section;
  float gain_l = 0, gain_r = 0;
  std::array<float, 4> early{};        // e1 = [0]·ls + [1]·R2, e2 = [2]·rs + [3]·R1
  std::array<float, 8> shuffler_in{};  // front sum, difference; early sum, difference
  std::array<ShufflerFir, 4> shuffler{};
  std::array<float, 8> shuffler_out{};  // O1 and O2 from F1..F4
  // Shuffler output at delays 0–2, centre, front at delays 0–3, early mix at delays 0–3, room.
  std::array<float, 13> left_out{}, right_out{};
  // The room: row k mixes (R1, m1, m2, R4) into line k; spans separate the lines' inputs.
  std::array<std::array<float, 4>, 4> feedback{};
  std::array<int, 3> spans{};
  size_t values = 0;  // how many values of the flat form the set took
};

// Reads one set from its flat form. Nothing when the values run out or a count is out of range.
constexpr std::optional<VirtualSpeakerSet> ParseVirtualSpeakerSet(std::span<const float> flat,
                                                                  int taps_per_read) {
  VirtualSpeakerSet set;
  set.taps_per_read = taps_per_read;
  size_t at = 0;
  bool short_of_values = false;
  auto next = [&]() -> float {
    if (at >= flat.size()) {
      short_of_values = true;
      return 0;
    }
    return flat[at++];
  };
  auto whole = [&]() { return static_cast<int>(next()); };
  for (RoomLineRead& line : set.lines) {
    line.skip = whole();
    for (int j = 0; j < taps_per_read; ++j) line.taps[j] = next();
  }
  set.gain_rs = next();
  set.gain_ls = next();
  for (SurroundSection* s : {&set.right_section, &set.left_section}) {
    s->b0 = next();
    s->h1 = next();
    s->b2 = next();
    s->h3 = next();
    s->h4 = next();
  }
  set.gain_l = next();
  set.gain_r = next();
  for (float& v : set.early) v = next();
  for (float& v : set.shuffler_in) v = next();
  for (ShufflerFir& fir : set.shuffler) {
    fir.order = whole();
    fir.skip = whole();
    if (fir.order < 0 || fir.TapCount() > kShufflerMaxTaps || fir.skip < 0) return std::nullopt;
    for (size_t j = 0; j < fir.TapCount(); ++j) fir.taps[j] = next();
  }
  for (float& v : set.shuffler_out) v = next();
  for (float& v : set.left_out) v = next();
  for (float& v : set.right_out) v = next();
  for (size_t row = 0; row < 4; ++row) {
    for (float& v : set.feedback[row]) v = next();
    if (row < 3) set.spans[row] = whole();
  }
  if (short_of_values || taps_per_read < 1 || taps_per_read > 3) return std::nullopt;
  for (const RoomLineRead& line : set.lines)
    if (line.skip < 0) return std::nullopt;
  for (int span : set.spans)
    if (span < 0) return std::nullopt;
  set.values = at;
  return set;
}

// The set of a width and rate index, null where there is none.
const VirtualSpeakerSet* FindVirtualSpeakerSet(bool wide, uint32_t rate_index);
// The working-memory length of that set, 0 where there is none.
uint32_t VirtualSpeakerDelayLength(bool wide, uint32_t rate_index);
// The flat form of that set, empty where there is none.
std::span<const float> VirtualSpeakerSetValues(bool wide, uint32_t rate_index);

}  // namespace kelto
