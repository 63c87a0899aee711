#include "codecs/ac3/virtual_speaker_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "codecs/ac3/virtual_speaker_renderer.h"
#include "tests/codecs/ac3/virtual_speaker_test_util.h"

namespace kelto {
namespace {

using testing_vs::kAllSets;
using testing_vs::SetId;

struct Fir {
  int order, skip;
};

// The structure of each set as it is stated: values used, working memory, the delay (in frames)
// at which each room line is first read after it is written, and the shuffler FIRs' order and
// skip.
struct Structure {
  size_t values;
  uint32_t delay_length;
  std::array<int, 4> line_delays;
  Fir front, early;
};

constexpr std::array<Structure, 6> kStated = {{
    {145, 3415, {600, 872, 779, 1033}, {0, 2}, {17, 3}},
    {141, 3140, {551, 801, 716, 949}, {0, 2}, {15, 3}},
    {135, 2293, {400, 581, 519, 688}, {0, 2}, {10, 2}},
    {169, 3463, {600, 872, 779, 1033}, {12, 3}, {17, 2}},
    {165, 3188, {551, 801, 716, 949}, {11, 3}, {16, 2}},
    {151, 2323, {400, 581, 519, 688}, {7, 2}, {11, 1}},
}};

// Parsing each set consumes exactly its values, and the memory walk that its skips and spans lay
// out covers exactly its delay length + 1 positions and gives each room line its stated delay.
TEST(VirtualSpeakerSets, HaveTheirStatedStructure) {
  for (size_t i = 0; i < kAllSets.size(); ++i) {
    const SetId& id = kAllSets[i];
    const Structure& stated = kStated[i];
    SCOPED_TRACE(id.name);
    const std::span<const float> flat = VirtualSpeakerSetValues(id.wide, id.rate_index);
    EXPECT_EQ(flat.size(), stated.values);
    const int taps_per_read = id.rate_index == 2 ? 3 : 2;
    const auto parsed = ParseVirtualSpeakerSet(flat, taps_per_read);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->values, stated.values);
    EXPECT_FALSE(ParseVirtualSpeakerSet(flat.first(flat.size() - 1), taps_per_read).has_value());

    const VirtualSpeakerSet* set = FindVirtualSpeakerSet(id.wide, id.rate_index);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(VirtualSpeakerDelayLength(id.wide, id.rate_index), stated.delay_length);
    const VirtualSpeakerWalk walk = PlanVirtualSpeakerWalk(*set);
    EXPECT_EQ(walk.Length(), int(stated.delay_length) + 1);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(walk.room_input[k] - walk.line_read[k], stated.line_delays[k]) << "line " << k;
    for (size_t k = 0; k < 4; ++k) {
      const Fir fir = k < 2 ? stated.front : stated.early;
      EXPECT_EQ(set->shuffler[k].order, fir.order) << "FIR " << k;
      EXPECT_EQ(set->shuffler[k].skip, fir.skip) << "FIR " << k;
    }
  }
}

TEST(VirtualSpeakerSets, OnlyTheThreeRatesOfEachWidthExist) {
  for (bool wide : {false, true}) {
    for (uint32_t rate = 0; rate < kVirtualSpeakerRateSlots + 2; ++rate) {
      const bool exists = rate < 3;
      EXPECT_EQ(FindVirtualSpeakerSet(wide, rate) != nullptr, exists) << rate;
      EXPECT_EQ(VirtualSpeakerDelayLength(wide, rate) != 0, exists) << rate;
      EXPECT_LE(VirtualSpeakerDelayLength(wide, rate), kVirtualSpeakerMaxDelay);
    }
  }
  EXPECT_EQ(VirtualSpeakerGetMemorySize(), 13852u);
}

// What the sets share and what is stated of them as sound: the room lines' gains, a centred
// phantom, left and right weighted alike, and surround sections that cut the bass (about 0.5 at
// 200 Hz, unity above 500 Hz).
TEST(VirtualSpeakerSets, HaveTheirStatedValues) {
  const std::array<float, 4> line_gains = {0.761f, 0.672f, 0.701f, 0.625f};
  for (const SetId& id : kAllSets) {
    SCOPED_TRACE(id.name);
    const VirtualSpeakerSet& set = *FindVirtualSpeakerSet(id.wide, id.rate_index);
    for (size_t k = 0; k < 4; ++k) {
      float sum = 0;
      for (int j = 0; j < set.taps_per_read; ++j) sum += set.lines[k].taps[j];
      EXPECT_NEAR(sum, line_gains[k], 0.002) << "line " << k;
    }
    EXPECT_EQ(set.left_out, set.right_out);
    EXPECT_EQ(set.left_out[3], 0.35998535f);
    EXPECT_EQ(set.left_out[12], 0.13224414f);
    EXPECT_EQ(set.gain_rs, 0.5346274f);
    EXPECT_EQ(set.feedback[3][2], 0.74658203f);

    const SurroundSection& s = set.right_section;
    auto gain = [&](double f) {
      const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / id.rate);
      return std::abs((double(s.b0) + 2.0 * s.h1 * z1 + double(s.b2) * z1 * z1) /
                      (1.0 - 2.0 * s.h3 * z1 - double(s.h4) * z1 * z1));
    };
    EXPECT_NEAR(gain(200), 0.5, 0.1);
    for (double f : {600.0, 1000.0, 4000.0, 12000.0}) EXPECT_NEAR(gain(f), 1.0, 0.1) << f;
  }
  const VirtualSpeakerSet& normal48 = *FindVirtualSpeakerSet(false, 0);
  EXPECT_EQ(normal48.shuffler[2].taps[0], -0.28601074f);
  EXPECT_EQ(normal48.shuffler[3].taps[19], -0.04309082f);
  for (size_t k : {0, 1})
    for (float tap : normal48.shuffler[k].taps) EXPECT_EQ(tap, 0.0f);
}

// The shuffler taps that only the measured 48 kHz pair defines: every other FIR is that pair's
// response, resampled band-limited onto its rate's tap grid from its own first tap (the method the
// tables describe), and the first n + 3 taps of it.
TEST(VirtualSpeakerSets, DerivedShufflerTapsAreTheResampled48kHzResponse) {
  const VirtualSpeakerSet& measured = *FindVirtualSpeakerSet(false, 0);
  auto sinc = [](double x) {
    return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  };
  for (const SetId& id : kAllSets) {
    const VirtualSpeakerSet& set = *FindVirtualSpeakerSet(id.wide, id.rate_index);
    for (size_t k = id.wide ? 0 : 2; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << id.name << ", FIR " << k);
      const ShufflerFir& source = measured.shuffler[2 + k % 2];  // sum, difference
      for (size_t tap = 0; tap < set.shuffler[k].TapCount(); ++tap) {
        double expected = 0;
        for (size_t j = 0; j < source.TapCount(); ++j)
          expected += source.taps[j] * sinc(tap - j * id.rate / 48000);
        EXPECT_NEAR(set.shuffler[k].taps[tap], expected, 1e-6) << tap;
      }
    }
  }
}

// The derived FIRs keep the measured one's response: below a quarter of their rate (their grid's
// Nyquist) their power over the band is within 1 dB of the 48 kHz FIR's.
TEST(VirtualSpeakerSets, DerivedShufflersKeepTheMeasuredLoudness) {
  const VirtualSpeakerSet& measured = *FindVirtualSpeakerSet(false, 0);
  auto response = [](const ShufflerFir& fir, double rate, double f) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < fir.TapCount(); ++j)
      sum += double(fir.taps[j]) * std::polar(1.0, -2 * std::numbers::pi * f * 2.0 * j / rate);
    return std::norm(sum);
  };
  for (const SetId& id : kAllSets) {
    const VirtualSpeakerSet& set = *FindVirtualSpeakerSet(id.wide, id.rate_index);
    for (size_t k : {2, 3}) {
      double derived = 0, reference = 0;
      for (double f = 100; f < 0.9 * id.rate / 4; f += 50) {
        derived += response(set.shuffler[k], id.rate, f);
        reference += response(measured.shuffler[k], 48000, f);
      }
      EXPECT_NEAR(10 * std::log10(derived / reference), 0.0, 1.0) << id.name << ", FIR " << k;
    }
  }
}

}  // namespace
}  // namespace kelto
