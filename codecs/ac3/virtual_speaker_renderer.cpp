#include "codecs/ac3/virtual_speaker_renderer.h"

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr double kSampleScale = 1.0 / 32768;           // 16-bit PCM to full scale ±1.0
constexpr double kLargestSample = 0.9999847412109375;  // 32767/32768

// Input channel read for each speaker of a mode (left, right, centre, left and right surround);
// -1 is silence.
constexpr std::array<std::array<int, 5>, kVirtualSpeakerModes> kModeChannels = {{
    {-1, -1, -1, -1, -1},
    {0, 0, -1, -1, -1},
    {0, 1, -1, -1, -1},
    {0, 1, 2, -1, -1},
    {0, 1, 2, 4, 4},
    {0, 1, 2, 4, 5},
}};

struct PassThrough {
  uint32_t count;
  std::array<uint32_t, 4> channels;
};

// Input channels passed on to output channels 2, 3, … by the output's channel count.
constexpr std::array<PassThrough, kVirtualSpeakerMaxOutputs + 1> kPassThrough = {{
    {0, {}},
    {0, {}},
    {0, {}},
    {1, {2}},
    {2, {3, 4}},
    {3, {2, 3, 4}},
    {4, {2, 3, 4, 5}},
}};

// The working memory seen from the current frame's write position: position q is slot (w + q)
// mod N. Every position of a frame lies in [1 − N, 1], so one correction brings it into range.
class Ring {
 public:
  Ring(float* memory, int length, int write) : memory_(memory), length_(length), write_(write) {}

  float& operator[](int q) const { return memory_[Slot(q)]; }

  // The taps of a shuffler FIR: `count` values two positions apart from `q` down. They lie
  // contiguous in the memory unless the window wraps, which it does for at most one FIR a frame.
  double Fir(int q, const float* taps, size_t count) const {
    const int first = Slot(q);
    const int last = first - 2 * static_cast<int>(count - 1);
    // Two partial sums halve the chain of dependent additions.
    double even = 0, odd = 0;
    size_t j = 0;
    if (last >= 0) {
      int at = first;
      for (; j + 1 < count; j += 2, at -= 4) {
        even += double(memory_[at]) * taps[j];
        odd += double(memory_[at - 2]) * taps[j + 1];
      }
      if (j < count) even += double(memory_[at]) * taps[j];
    } else {
      for (; j + 1 < count; j += 2) {
        even += double((*this)[q - 2 * int(j)]) * taps[j];
        odd += double((*this)[q - 2 * int(j) - 2]) * taps[j + 1];
      }
      if (j < count) even += double((*this)[q - 2 * int(j)]) * taps[j];
    }
    return even + odd;
  }

 private:
  float* memory_;
  int length_;
  int write_;

  int Slot(int q) const {
    int slot = write_ + q;
    if (slot < 0) {
      slot += length_;
    } else if (slot >= length_) {
      slot -= length_;
    }
    return slot;
  }
};

double Clip(double x) { return std::clamp(x, -1.0, 1.0); }

int16_t ToPcm16(double x) {
  if (x >= kLargestSample) return 32767;
  if (x < -kLargestSample) return -32768;
  return static_cast<int16_t>(std::floor(32768 * x + 0.5));
}

// A bass-cut section whose two outputs y1, y2 are kept as a float plus its rounding residual, so
// that the slow recursion runs at full precision in a memory of floats. Its history sits at
// p − 1 … p − 6: u1, u2, y1, y2, residual of y1, residual of y2.
double SurroundSectionStep(const Ring& slot, int p, double u, const SurroundSection& c) {
  slot[p] = static_cast<float>(u);
  const double acc = c.b0 * double(slot[p]) + 2.0 * c.h1 * slot[p - 1] + c.b2 * slot[p - 2] +
                     2.0 * c.h3 * (double(slot[p - 3]) + slot[p - 5]) +
                     c.h4 * (double(slot[p - 4]) + slot[p - 6]);
  const float rounded = static_cast<float>(acc);
  slot[p - 2] = rounded;
  slot[p - 4] = static_cast<float>(acc - rounded);
  return Clip(acc);
}

// One output: the shuffler output O at delays 0–2, centre, the front channel at delays 0–3, the
// early mix at delays 0–3, and a room tap. History at p − 1 … p − 8.
double OutputStep(const Ring& slot, int p, const std::array<float, 13>& w, double shuffled,
                  double centre, float front, double early, double room) {
  slot[p] = static_cast<float>(shuffled);
  double acc = w[0] * shuffled + w[1] * double(slot[p - 1]) + w[2] * double(slot[p - 2]);
  slot[p - 2] = front;
  acc += w[3] * centre + w[4] * double(front) + w[5] * double(slot[p - 3]) +
         w[6] * double(slot[p - 4]) + w[7] * double(slot[p - 5]);
  slot[p - 5] = static_cast<float>(early);
  acc += w[8] * early + w[9] * double(slot[p - 6]) + w[10] * double(slot[p - 7]) +
         w[11] * double(slot[p - 8]);
  return acc + w[12] * room;
}

struct Speakers {
  double left, right, centre, left_surround, right_surround;
};

Speakers ReadSpeakers(const uint8_t* frame, uint32_t mode) {
  std::array<double, 5> v{};
  for (size_t k = 0; k < v.size(); ++k) {
    const int channel = kModeChannels[mode][k];
    if (channel >= 0) v[k] = Load<int16_t>(frame + 2 * channel) * kSampleScale;
  }
  return {v[0], v[1], v[2], v[3], v[4]};
}

void RenderFrame(const VirtualSpeakerSet& set, const VirtualSpeakerWalk& walk, const Ring& slot,
                 const Speakers& in, uint8_t* out) {
  // The room: each line's read interpolates T consecutive frames.
  std::array<double, 4> room;
  for (size_t k = 0; k < 4; ++k) {
    double sum = 0;
    for (int j = 0; j < set.taps_per_read; ++j)
      sum += double(slot[walk.line_read[k] - j]) * set.lines[k].taps[j];
    room[k] = Clip(sum);
  }
  const double rs_cut = SurroundSectionStep(slot, walk.right_section,
                                            set.gain_rs * in.right_surround, set.right_section);
  const double ls_cut = SurroundSectionStep(slot, walk.left_section, set.gain_ls * in.left_surround,
                                            set.left_section);

  const float left = static_cast<float>(set.gain_l * in.left);
  const float right = static_cast<float>(set.gain_r * in.right);
  const double e1 = Clip(set.early[0] * in.left_surround + set.early[1] * room[1]);
  const double e2 = Clip(set.early[2] * in.right_surround + set.early[3] * room[0]);
  const float feed_right = static_cast<float>(rs_cut + room[1]);
  const float feed_left = static_cast<float>(ls_cut + room[2]);

  // The shuffler: front and early pairs as sum and difference, each through its FIR.
  const auto& sw = set.shuffler_in;
  const std::array<double, 4> shuffler_in = {
      Clip(sw[0] * left + sw[1] * right), Clip(sw[2] * left + sw[3] * right),
      Clip(sw[4] * e1 + sw[5] * e2), Clip(sw[6] * e1 + sw[7] * e2)};
  std::array<double, 4> f;
  for (size_t k = 0; k < 4; ++k) {
    const ShufflerFir& fir = set.shuffler[k];
    slot[walk.fir_push[k]] = static_cast<float>(shuffler_in[k]);
    f[k] = Clip(slot.Fir(walk.fir_read[k], fir.taps.data(), fir.TapCount()));
  }
  const auto& ow = set.shuffler_out;
  const double o1 = Clip(ow[0] * f[0] + ow[1] * f[1] + ow[2] * f[2] + ow[3] * f[3]);
  const double o2 = Clip(ow[4] * f[0] + ow[5] * f[1] + ow[6] * f[2] + ow[7] * f[3]);

  Store<int16_t>(out, ToPcm16(OutputStep(slot, walk.left_output, set.left_out, o1, in.centre, left,
                                         e1, room[2])));
  Store<int16_t>(out + 2, ToPcm16(OutputStep(slot, walk.right_output, set.right_out, o2, in.centre,
                                             right, e2, room[3])));

  // The room's inputs, for the next frame's write position.
  const std::array<double, 4> mix = {room[0], feed_right, feed_left, room[3]};
  for (size_t k = 0; k < 4; ++k) {
    double sum = 0;
    for (size_t j = 0; j < 4; ++j) sum += set.feedback[k][j] * mix[j];
    slot[walk.room_input[k]] = static_cast<float>(Clip(sum));
  }
}

uint32_t HighestChannelRead(uint32_t mode, uint32_t output_channels) {
  int highest = -1;
  for (int channel : kModeChannels[mode]) highest = std::max(highest, channel);
  const PassThrough& pass = kPassThrough[output_channels];
  for (uint32_t i = 0; i < pass.count; ++i) highest = std::max(highest, int(pass.channels[i]));
  return static_cast<uint32_t>(highest + 1);
}

}  // namespace

VirtualSpeakerWalk PlanVirtualSpeakerWalk(const VirtualSpeakerSet& set) {
  VirtualSpeakerWalk walk;
  int q = 0;
  for (size_t k = 0; k < 4; ++k) {
    q -= set.lines[k].skip;
    walk.line_read[k] = q;
    q -= set.taps_per_read;
  }
  walk.right_section = q;
  walk.left_section = q - 6;
  q -= 12;
  for (size_t k = 0; k < 4; ++k) {
    const ShufflerFir& fir = set.shuffler[k];
    walk.fir_push[k] = q;
    q -= fir.skip;
    walk.fir_read[k] = q;
    q -= 2 * (fir.order + 2) + 1;
  }
  walk.left_output = q;
  walk.right_output = q - 8;
  walk.bottom = q - 16;
  walk.room_input[0] = 1;
  for (size_t k = 1; k < 4; ++k) walk.room_input[k] = walk.room_input[k - 1] - set.spans[k - 1];
  return walk;
}

size_t VirtualSpeakerGetStateSize() { return sizeof(VirtualSpeakerState); }

size_t VirtualSpeakerGetMemorySize() { return kVirtualSpeakerMaxDelay * sizeof(float); }

namespace {

// Applies a width and rate with a cleared memory; false when the set does not exist or its walk
// does not fit the memory.
bool Apply(VirtualSpeakerState& s, uint32_t rate, uint32_t wide, uint32_t mode) {
  const VirtualSpeakerSet* set = FindVirtualSpeakerSet(wide != 0, rate);
  const uint32_t length = VirtualSpeakerDelayLength(wide != 0, rate);
  if (set == nullptr || length > s.memory.size()) return false;
  const VirtualSpeakerWalk walk = PlanVirtualSpeakerWalk(*set);
  if (walk.bottom != 1 - int(length)) return false;
  s.applied_rate = rate;
  s.applied_wide = wide;
  s.applied_mode = mode;
  s.set = set;
  s.walk = walk;
  s.delay_length = length;
  s.write_position = 0;
  std::fill_n(s.memory.begin(), length, 0.0f);
  return true;
}

}  // namespace

int VirtualSpeakerInit(VirtualSpeakerState& state, std::span<float> memory) {
  state = {};
  state.memory = memory;
  return Apply(state, 0, 0, 0) ? 0 : 1;
}

void VirtualSpeakerSetParam(VirtualSpeakerState& state, VirtualSpeakerParam id, uint32_t value) {
  switch (id) {
    case VirtualSpeakerParam::kRateIndex:
      state.requested_rate = value;
      break;
    case VirtualSpeakerParam::kSpeakerMode:
      state.requested_mode = value;
      break;
    case VirtualSpeakerParam::kWide:
      state.requested_wide = value;
      break;
  }
}

int VirtualSpeakerConfigure(VirtualSpeakerState& state) {
  const bool valid = state.requested_wide <= 1 && state.requested_rate < kVirtualSpeakerRateSlots &&
                     state.requested_mode < kVirtualSpeakerModes;
  if (valid && Apply(state, state.requested_rate, state.requested_wide, state.requested_mode)) {
    return 0;
  }
  state.requested_rate = state.applied_rate;
  state.requested_wide = state.applied_wide;
  state.requested_mode = state.applied_mode;
  return 1;
}

bool VirtualSpeakerProcess(VirtualSpeakerState& state, ConstBytes input, Bytes output,
                           size_t frames, uint32_t input_channels, uint32_t output_channels) {
  if (state.requested_rate != state.applied_rate || state.requested_wide != state.applied_wide ||
      state.requested_mode != state.applied_mode) {
    VirtualSpeakerConfigure(state);
  }
  if (state.set == nullptr || output_channels < kVirtualSpeakerMinOutputs ||
      output_channels > kVirtualSpeakerMaxOutputs ||
      input_channels < std::max(1u, HighestChannelRead(state.applied_mode, output_channels))) {
    return false;
  }
  const size_t in_frame = size_t{input_channels} * 2;
  const size_t out_frame = size_t{output_channels} * 2;
  if (input.size() / in_frame < frames || output.size() / out_frame < frames) return false;

  const VirtualSpeakerSet& set = *state.set;
  const PassThrough& pass = kPassThrough[output_channels];
  const int length = static_cast<int>(state.delay_length);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* in = input.data() + i * in_frame;
    uint8_t* out = output.data() + i * out_frame;
    const Ring slot(state.memory.data(), length, static_cast<int>(state.write_position));
    state.write_position = (state.write_position + 1) % state.delay_length;
    RenderFrame(set, state.walk, slot, ReadSpeakers(in, state.applied_mode), out);
    for (uint32_t k = 0; k < pass.count; ++k) {
      const int16_t sample = Load<int16_t>(in + 2 * pass.channels[k]);
      Store<int16_t>(out + 2 * (2 + k), static_cast<int16_t>(sample >> 1));
    }
  }
  return true;
}

}  // namespace kelto
