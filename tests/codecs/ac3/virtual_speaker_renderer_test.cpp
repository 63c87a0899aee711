#include "codecs/ac3/virtual_speaker_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/codecs/ac3/virtual_speaker_test_util.h"

namespace kelto {
namespace {

using namespace testing_vs;

double Decibels(double power_ratio) { return 10 * std::log10(power_ratio); }

// The renderer's network written out plainly, with one history per signal and the delays that
// the sets state, instead of one shared memory walked by skips and spans. Values the renderer
// stores as floats are rounded here too; the surround sections run in double.
class PlainNetwork {
 public:
  PlainNetwork(const VirtualSpeakerSet& set, std::array<int, 4> line_delays)
      : set_(set), delays_(line_delays) {}

  std::array<int16_t, 2> Frame(const int16_t* in) {
    const double l = in[0] / 32768.0, r = in[1] / 32768.0, c = in[2] / 32768.0;
    const double ls = in[4] / 32768.0, rs = in[5] / 32768.0;
    const VirtualSpeakerSet& s = set_;
    std::array<double, 4> room;
    for (size_t k = 0; k < 4; ++k) {
      double sum = 0;
      for (int j = 0; j < s.taps_per_read; ++j)
        sum += At(lines_[k], delays_[k] - 1 + j) * s.lines[k].taps[j];
      room[k] = Clip(sum);
    }
    const double rs_cut = Section(rs_u_, rs_y_, s.gain_rs * rs, s.right_section);
    const double ls_cut = Section(ls_u_, ls_y_, s.gain_ls * ls, s.left_section);
    const float lf = float(s.gain_l * l), rf = float(s.gain_r * r);
    const double e1 = Clip(s.early[0] * ls + s.early[1] * room[1]);
    const double e2 = Clip(s.early[2] * rs + s.early[3] * room[0]);
    const std::array<double, 4> mix = {room[0], float(rs_cut + room[1]), float(ls_cut + room[2]),
                                       room[3]};
    const auto& sw = s.shuffler_in;
    const std::array<double, 4> shuffler_in = {
        Clip(sw[0] * lf + sw[1] * rf), Clip(sw[2] * lf + sw[3] * rf), Clip(sw[4] * e1 + sw[5] * e2),
        Clip(sw[6] * e1 + sw[7] * e2)};
    std::array<double, 4> f;
    for (size_t k = 0; k < 4; ++k) {
      shuffler_[k].push_back(float(shuffler_in[k]));
      const ShufflerFir& fir = s.shuffler[k];
      double sum = 0;
      for (size_t j = 0; j < fir.TapCount(); ++j)
        sum += At(shuffler_[k], fir.skip + 2 * int(j)) * fir.taps[j];
      f[k] = Clip(sum);
    }
    const auto& ow = s.shuffler_out;
    const double o1 = Clip(ow[0] * f[0] + ow[1] * f[1] + ow[2] * f[2] + ow[3] * f[3]);
    const double o2 = Clip(ow[4] * f[0] + ow[5] * f[1] + ow[6] * f[2] + ow[7] * f[3]);
    const std::array<int16_t, 2> out = {Output(s.left_out, o1_, o1, c, lf_, lf, e1_, e1, room[2]),
                                        Output(s.right_out, o2_, o2, c, rf_, rf, e2_, e2, room[3])};
    for (size_t k = 0; k < 4; ++k) {
      double sum = 0;
      for (size_t j = 0; j < 4; ++j) sum += s.feedback[k][j] * mix[j];
      lines_[k].push_back(float(Clip(sum)));
    }
    return out;
  }

 private:
  using History = std::vector<double>;

  // The value pushed `delay` frames ago (the current frame's push is delay 0).
  static double At(const History& h, int delay) {
    const int at = int(h.size()) - 1 - delay;
    return at >= 0 ? h[at] : 0.0;
  }
  static double Clip(double x) { return std::clamp(x, -1.0, 1.0); }

  static double Section(History& u, History& y, double input, const SurroundSection& c) {
    u.push_back(float(input));
    const double out = c.b0 * At(u, 0) + 2.0 * c.h1 * At(u, 1) + c.b2 * At(u, 2) +
                       2.0 * c.h3 * At(y, 0) + c.h4 * At(y, 1);
    y.push_back(out);
    return Clip(out);
  }

  static int16_t Output(const std::array<float, 13>& w, History& shuffled_h, double shuffled,
                        double centre, History& front_h, float front, History& early_h,
                        double early, double room) {
    shuffled_h.push_back(float(shuffled));
    front_h.push_back(front);
    early_h.push_back(float(early));
    double acc = w[0] * shuffled + w[1] * At(shuffled_h, 1) + w[2] * At(shuffled_h, 2) +
                 w[3] * centre + w[12] * room;
    for (int d = 0; d < 4; ++d) acc += w[4 + d] * At(front_h, d);
    acc += w[8] * early;
    for (int d = 1; d < 4; ++d) acc += w[8 + d] * At(early_h, d);
    if (acc >= 32767 / 32768.0) return 32767;
    if (acc < -32767 / 32768.0) return -32768;
    return int16_t(std::floor(32768 * acc + 0.5));
  }

  const VirtualSpeakerSet& set_;
  std::array<int, 4> delays_;
  std::array<History, 4> lines_, shuffler_;
  History rs_u_, rs_y_, ls_u_, ls_y_, o1_, o2_, lf_, rf_, e1_, e2_;
};

constexpr std::array<std::array<int, 4>, 3> kLineDelays = {
    {{600, 872, 779, 1033}, {551, 801, 716, 949}, {400, 581, 519, 688}}};

// Every set renders what the plainly written network gives, to the last bit of the 16-bit
// output, over long enough for the room to feed back several times.
TEST(VirtualSpeakerRenderer, RendersThePlainNetworkOfEverySet) {
  for (const SetId& id : kAllSets) {
    SCOPED_TRACE(id.name);
    const size_t frames = size_t(id.rate / 4);
    const auto in = Noise(frames, {true, true, true, true, true, true}, 0.2);
    Renderer renderer(id);
    const auto out = renderer.Render(in);
    ASSERT_EQ(out.size(), 2 * frames);
    PlainNetwork plain(*FindVirtualSpeakerSet(id.wide, id.rate_index), kLineDelays[id.rate_index]);
    int worst = 0;
    for (size_t i = 0; i < frames; ++i) {
      const auto expected = plain.Frame(&in[6 * i]);
      for (size_t ch = 0; ch < 2; ++ch)
        worst = std::max(worst, std::abs(out[2 * i + ch] - expected[ch]));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(VirtualSpeakerRenderer, SilenceGivesSilenceOnEveryOutput) {
  for (uint32_t outputs = 2; outputs <= 6; ++outputs) {
    Renderer renderer(kAllSets[3]);
    const auto out = renderer.Render(std::vector<int16_t>(6 * 4000), outputs);
    ASSERT_EQ(out.size(), outputs * 4000u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  }
}

// The centre goes to both outputs through one weight and nothing else: a centred phantom.
TEST(VirtualSpeakerRenderer, TheCentreAloneIsACentredPhantom) {
  for (const SetId& id : kAllSets) {
    Renderer renderer(id);
    for (int16_t c : {1000, -1000, 12345, 32767, -32768}) {
      std::vector<int16_t> in(6 * 3);
      for (size_t i = 0; i < 3; ++i) in[6 * i + 2] = c;
      const auto out = renderer.Render(in);
      const auto expected = int16_t(std::floor(double(0.35998535f) * c + 0.5));
      for (int16_t s : out) EXPECT_EQ(s, expected) << id.name << ", " << c;
    }
  }
}

// Full scale on every channel takes both outputs past full scale, where they saturate.
TEST(VirtualSpeakerRenderer, FullScaleSaturatesBothOutputs) {
  for (const SetId& id : kAllSets) {
    Renderer renderer(id);
    const auto out = renderer.Render(std::vector<int16_t>(6, 32767));
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767})) << id.name;
  }
}

// Beyond the rendered pair each output count passes its input channels on at half level,
// rounding towards minus infinity.
TEST(VirtualSpeakerRenderer, PassesChannelsOnAtHalfLevel) {
  struct Case {
    uint32_t outputs;
    std::vector<size_t> passed;
  };
  const std::array<int16_t, 6> frame = {0, 0, -3, 3, -32768, 32767};
  for (const Case& c :
       {Case{2, {}}, Case{3, {2}}, Case{4, {3, 4}}, Case{5, {2, 3, 4}}, Case{6, {2, 3, 4, 5}}}) {
    Renderer renderer(kAllSets[0], 2);
    std::vector<int16_t> in(frame.begin(), frame.end());
    const auto out = renderer.Render(in, c.outputs);
    ASSERT_EQ(out.size(), c.outputs);
    for (size_t k = 0; k < c.passed.size(); ++k)
      EXPECT_EQ(out[2 + k], frame[c.passed[k]] >> 1) << c.outputs << " outputs, channel " << k;
  }
  Renderer renderer(kAllSets[0], 2);
  const auto out = renderer.Render({0, 0, -3, 3, 5, 7}, 6);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, -2, 1, 2, 3}));
}

// The reverberation runs on across calls of any length, exactly as in one call; a change of
// rate clears it.
TEST(VirtualSpeakerRenderer, ContinuesAcrossCallsAndClearsOnARateChange) {
  const auto in = Noise(9000, {true, true, true, false, true, true}, 0.1);
  Renderer whole(kAllSets[0]), pieces(kAllSets[0]);
  const auto expected = whole.Render(in);
  std::vector<int16_t> out;
  size_t at = 0;
  for (size_t length : {0, 1, 7, 1536, 256, 4000, 3200}) {
    std::vector<int16_t> part(in.begin() + 6 * at, in.begin() + 6 * (at + length));
    const auto rendered = pieces.Render(part);
    out.insert(out.end(), rendered.begin(), rendered.end());
    at += length;
  }
  ASSERT_EQ(at, 9000u);
  EXPECT_EQ(out, expected);

  // The room's tail: silence after the noise still rings, unless the rate changed.
  const std::vector<int16_t> silence(6 * 2000);
  const auto tail = whole.Render(silence);
  EXPECT_GT(Power(tail, 2, 0, 0, 2000), 0.0);
  VirtualSpeakerSetParam(pieces.state, VirtualSpeakerParam::kRateIndex, 1);
  const auto cleared = pieces.Render(silence);
  EXPECT_EQ(Power(cleared, 2, 0, 0, 2000), 0.0);
  EXPECT_EQ(pieces.state.applied_rate, 1u);
}

// A request the renderer cannot meet is refused and withdrawn; rendering goes on with what was
// applied. An empty call still applies a pending request.
TEST(VirtualSpeakerRenderer, RefusesSettingsWithoutASet) {
  struct Case {
    VirtualSpeakerParam id;
    uint32_t value;
  };
  for (Case c :
       {Case{VirtualSpeakerParam::kRateIndex, 3}, Case{VirtualSpeakerParam::kRateIndex, 17},
        Case{VirtualSpeakerParam::kRateIndex, 18}, Case{VirtualSpeakerParam::kSpeakerMode, 6},
        Case{VirtualSpeakerParam::kWide, 2}}) {
    Renderer renderer(kAllSets[1]);
    const auto in = Noise(100, {true, true, true, true, true, true}, 0.1);
    const auto before = renderer.Render(in);
    VirtualSpeakerSetParam(renderer.state, c.id, c.value);
    EXPECT_NE(VirtualSpeakerConfigure(renderer.state), 0);
    EXPECT_EQ(renderer.state.requested_rate, 1u);
    EXPECT_EQ(renderer.state.requested_mode, kVirtualSpeakerFullMode);
    EXPECT_EQ(renderer.state.requested_wide, 0u);
    Renderer fresh(kAllSets[1]);
    fresh.Render(in);
    EXPECT_EQ(renderer.Render(in), fresh.Render(in)) << "the room was cleared";
  }
  Renderer renderer(kAllSets[0]);
  VirtualSpeakerSetParam(renderer.state, VirtualSpeakerParam::kRateIndex, 2);
  EXPECT_TRUE(VirtualSpeakerProcess(renderer.state, {}, {}, 0, 6, 2));
  EXPECT_EQ(renderer.state.applied_rate, 2u);
  EXPECT_EQ(renderer.state.delay_length, 2293u);
}

// Channel counts it cannot serve and buffers too short for the frames render nothing.
TEST(VirtualSpeakerRenderer, NeverReadsOrWritesOutsideItsBuffers) {
  struct Case {
    uint32_t mode, inputs, outputs;
    size_t in_frames, out_frames;
  };
  for (Case c :
       {Case{5, 6, 1, 10, 10}, Case{5, 6, 7, 10, 10}, Case{5, 5, 2, 10, 10}, Case{4, 4, 2, 10, 10},
        Case{2, 2, 3, 10, 10}, Case{5, 6, 2, 9, 10}, Case{5, 6, 2, 10, 9}, Case{0, 0, 2, 10, 10}}) {
    Renderer renderer(0, false, c.mode);
    std::vector<int16_t> in(c.in_frames * c.inputs, 1000);
    std::vector<int16_t> out(c.out_frames * c.outputs, 77);
    EXPECT_FALSE(
        VirtualSpeakerProcess(renderer.state, AsBytes(in), AsBytes(out), 10, c.inputs, c.outputs))
        << c.mode << ", " << c.inputs << " in, " << c.outputs << " out";
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 77; }));
  }
  // What the mode and the pass-through read is all it needs.
  Renderer two(0, false, 2);
  std::vector<int16_t> in(10 * 2, 1000), out(10 * 2);
  EXPECT_TRUE(VirtualSpeakerProcess(two.state, AsBytes(in), AsBytes(out), 10, 2, 2));
}

// Every set is stable: an impulse on every channel dies away to digital silence, and so does
// everything in the memory.
TEST(VirtualSpeakerRenderer, EverySetIsStable) {
  for (const SetId& id : kAllSets) {
    Renderer renderer(id);
    std::vector<int16_t> in(size_t(6 * 3 * id.rate));
    std::fill_n(in.begin(), 6, 32767);
    const auto out = renderer.Render(in);
    const size_t last_second = size_t(2 * id.rate);
    EXPECT_EQ(Power(out, 2, 0, last_second, out.size() / 2), 0.0) << id.name;
    EXPECT_EQ(Power(out, 2, 1, last_second, out.size() / 2), 0.0) << id.name;
    float largest = 0;
    for (float v : renderer.memory) largest = std::max(largest, std::fabs(v));
    EXPECT_LT(largest, 1e-6) << id.name;
  }
}

// Every set renders each speaker at like loudness: white noise on one input channel gives the
// same power within 1 dB in every set, and each output of it the same as in the 48 kHz set of the
// same width (the wide sets also send the front channels to the far side).
TEST(VirtualSpeakerRenderer, EverySetRendersEachSpeakerAtLikeLoudness) {
  for (size_t channel : {0, 1, 2, 4, 5}) {
    std::array<bool, 6> active{};
    active[channel] = true;
    std::array<std::array<double, 2>, 6> power{};
    for (size_t s = 0; s < kAllSets.size(); ++s) {
      const SetId& id = kAllSets[s];
      const size_t frames = size_t(2 * id.rate);
      Renderer renderer(id);
      const auto out = renderer.Render(Noise(frames, active, 0.05));
      for (size_t ch = 0; ch < 2; ++ch) power[s][ch] = Power(out, 2, ch, frames / 2, frames);
    }
    for (size_t s = 0; s < kAllSets.size(); ++s) {
      SCOPED_TRACE(testing::Message() << kAllSets[s].name << ", input channel " << channel);
      const auto& reference = power[0];
      const auto& same_width = power[s < 3 ? 0 : 3];
      EXPECT_NEAR(Decibels((power[s][0] + power[s][1]) / (reference[0] + reference[1])), 0, 1.0);
      for (size_t ch = 0; ch < 2; ++ch) {
        if (same_width[ch] > 0) {
          EXPECT_NEAR(Decibels(power[s][ch] / same_width[ch]), 0, 1.0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelto
