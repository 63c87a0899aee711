#include "codecs/libav/ac3_decoder_library.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/downmix_info.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

#include "codecs/libav/libav_codec.h"
#include "codecs/libav/mix_row.h"

namespace kelto {
namespace {

constexpr double kMinus3dB = 0.70710678118654752;
// The channels that the down-mix matrix mixes: all but the LFE.
constexpr uint32_t kFullRange = Ac3DecoderLibrary::kLfe;
// A/52 audio coding mode 2/0, the one a stereo-surround (Lt/Rt) output is made in.
constexpr uint32_t kStereoMode = 2;

// Where each channel of a decoded frame goes among the library's six.
int LibraryChannel(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT:
      return Ac3DecoderLibrary::kLeft;
    case AV_CHAN_FRONT_CENTER:
      return Ac3DecoderLibrary::kCentre;
    case AV_CHAN_FRONT_RIGHT:
      return Ac3DecoderLibrary::kRight;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_BACK_CENTER:
      return Ac3DecoderLibrary::kLeftSurround;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT:
      return Ac3DecoderLibrary::kRightSurround;
    case AV_CHAN_LOW_FREQUENCY:
      return Ac3DecoderLibrary::kLfe;
    default:
      return -1;
  }
}

// The shape of a layout: one or two front channels besides the centre, 0 to 2 surrounds.
struct Shape {
  bool pair, centre;
  int surrounds;
};

constexpr Shape ModeShape(uint32_t acmod) {
  constexpr Shape kShapes[8] = {{true, false, 0}, {false, true, 0}, {true, false, 0},
                                {true, true, 0},  {true, false, 1}, {true, true, 1},
                                {true, false, 2}, {true, true, 2}};
  return kShapes[acmod & 7];
}

// Down-mix coefficients in the manner of A/52 clause 7.8: out[row] = sum of gain × in[column].
struct Mix {
  double gain[kFullRange][kFullRange] = {};

  void Normalise() {
    double largest = 0;
    for (const auto& row : gain) {
      double sum = 0;
      for (double g : row) sum += std::fabs(g);
      largest = std::max(largest, sum);
    }
    if (largest > 1.0) {
      for (auto& row : gain) {
        for (double& g : row) g /= largest;
      }
    }
  }
};

Mix BuildMix(Shape in, Shape out, double clev, double slev, bool lt_rt) {
  using L = Ac3DecoderLibrary;
  Mix mix;
  bool folded = false;
  if (in.pair) {
    mix.gain[L::kLeft][L::kLeft] = mix.gain[L::kRight][L::kRight] = 1.0;
  }
  if (in.centre) {
    if (out.centre) {
      mix.gain[L::kCentre][L::kCentre] = 1.0;
    } else {
      mix.gain[L::kLeft][L::kCentre] = mix.gain[L::kRight][L::kCentre] = in.pair ? clev : kMinus3dB;
      folded = true;
    }
  }
  if (in.surrounds == 2) {
    if (out.surrounds == 2) {
      mix.gain[L::kLeftSurround][L::kLeftSurround] = 1.0;
      mix.gain[L::kRightSurround][L::kRightSurround] = 1.0;
    } else if (out.surrounds == 1) {
      mix.gain[L::kLeftSurround][L::kLeftSurround] = kMinus3dB;
      mix.gain[L::kLeftSurround][L::kRightSurround] = kMinus3dB;
    } else if (lt_rt) {
      for (uint32_t s : {L::kLeftSurround, L::kRightSurround}) {
        mix.gain[L::kLeft][s] = -kMinus3dB;
        mix.gain[L::kRight][s] = kMinus3dB;
      }
      folded = true;
    } else {
      mix.gain[L::kLeft][L::kLeftSurround] = slev;
      mix.gain[L::kRight][L::kRightSurround] = slev;
      folded = true;
    }
  } else if (in.surrounds == 1) {
    if (out.surrounds == 2) {
      mix.gain[L::kLeftSurround][L::kLeftSurround] = kMinus3dB;
      mix.gain[L::kRightSurround][L::kLeftSurround] = kMinus3dB;
    } else if (out.surrounds == 1) {
      mix.gain[L::kLeftSurround][L::kLeftSurround] = 1.0;
    } else {
      mix.gain[L::kLeft][L::kLeftSurround] = lt_rt ? -kMinus3dB : kMinus3dB * slev;
      mix.gain[L::kRight][L::kLeftSurround] = lt_rt ? kMinus3dB : kMinus3dB * slev;
      folded = true;
    }
  }
  if (lt_rt && in.centre && !out.centre) {
    mix.gain[L::kLeft][L::kCentre] = mix.gain[L::kRight][L::kCentre] = kMinus3dB;
  }
  // A single front channel takes the sum of the front pair.
  if (!out.pair) {
    for (uint32_t column = 0; column < kFullRange; ++column) {
      const double sum = mix.gain[L::kLeft][column] + mix.gain[L::kRight][column];
      mix.gain[L::kCentre][column] += in.pair ? sum * kMinus3dB : sum;
      mix.gain[L::kLeft][column] = mix.gain[L::kRight][column] = 0;
    }
    folded = folded || in.pair;
  }
  if (folded) mix.Normalise();
  return mix;
}

// The decoded channels by the library's numbering, and the shape they make.
struct DecodedChannels {
  const float* in[Ac3DecoderLibrary::kChannels] = {};
  Shape shape{};
};

DecodedChannels GatherChannels(const AVFrame& frame) {
  DecodedChannels decoded;
  bool single_surround = false;
  for (int index = 0; index < frame.ch_layout.nb_channels; ++index) {
    const AVChannel channel = av_channel_layout_channel_from_index(&frame.ch_layout, index);
    const int slot = LibraryChannel(channel);
    if (slot < 0 || decoded.in[slot]) continue;
    decoded.in[slot] = reinterpret_cast<const float*>(frame.extended_data[index]);
    single_surround |= channel == AV_CHAN_BACK_CENTER;
  }
  const auto& in = decoded.in;
  const bool pair = in[Ac3DecoderLibrary::kLeft] && in[Ac3DecoderLibrary::kRight];
  const bool surround_pair =
      in[Ac3DecoderLibrary::kLeftSurround] && in[Ac3DecoderLibrary::kRightSurround];
  decoded.shape = {pair, in[Ac3DecoderLibrary::kCentre] != nullptr,
                   single_surround ? 1 : (surround_pair ? 2 : 0)};
  return decoded;
}

// The centre and surround down-mix levels that the stream states; -3 dB where it states none.
struct MixLevels {
  double centre = kMinus3dB, surround = kMinus3dB;
};

MixLevels StreamMixLevels(const AVFrame& frame) {
  MixLevels levels;
  if (const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_DOWNMIX_INFO)) {
    const auto* info = reinterpret_cast<const AVDownmixInfo*>(side->data);
    levels.centre = info->center_mix_level;
    levels.surround = info->surround_mix_level;
  }
  return levels;
}

// The full-range channels that the target layout has.
std::array<bool, kFullRange> WantedRows(const Shape& target) {
  return {target.pair, target.centre, target.pair, target.surrounds >= 1, target.surrounds == 2};
}

// The rows of the target layout that are one decoded channel at unity gain: their samples are that
// channel's as it stands.
Ac3DecoderLibrary::PlainChannels FindPlainRows(const Mix& mix, const Shape& target,
                                               const float* const* in) {
  Ac3DecoderLibrary::PlainChannels plain{};
  const std::array<bool, kFullRange> wanted = WantedRows(target);
  for (uint32_t row = 0; row < kFullRange; ++row) {
    if (!wanted[row]) continue;
    const float* only = nullptr;
    int terms = 0;
    for (uint32_t column = 0; column < kFullRange; ++column) {
      if (mix.gain[row][column] == 0 || !in[column]) continue;
      ++terms;
      only = mix.gain[row][column] == 1.0 ? in[column] : nullptr;
    }
    if (terms == 1) plain[row] = only;
  }
  return plain;
}

// Writes each full-range channel of the target layout as its row of the mix, but for the plain
// ones; the others stay. Each row's terms are summed in one pass, the first added to zero.
void ApplyMix(const Mix& mix, const Shape& target, const float* const* in, uint32_t count,
              const Ac3DecoderLibrary::PlainChannels& plain,
              const Ac3DecoderLibrary::ChannelBuffers& out) {
  static const MixRowFunction mix_row = SelectMixRow();
  const std::array<bool, kFullRange> wanted = WantedRows(target);
  for (uint32_t row = 0; row < kFullRange; ++row) {
    if (!wanted[row] || plain[row]) continue;
    MixTerm terms[kFullRange];
    uint32_t term_count = 0;
    for (uint32_t column = 0; column < kFullRange; ++column) {
      const double gain = mix.gain[row][column];
      if (gain != 0 && in[column]) terms[term_count++] = {in[column], gain};
    }
    mix_row(terms, term_count, count, out[row]);
  }
}

}  // namespace

struct Ac3DecoderLibrary::Codec {
  libav::ContextPtr context;
  libav::PacketPtr packet{av_packet_alloc()};
  libav::FramePtr frame{av_frame_alloc()};
  bool fed = false;    // given a frame since it was opened
  bool stale = false;  // to be opened again before its next frame

  static std::unique_ptr<Codec> Open(AVCodecID id) {
    auto codec = std::make_unique<Codec>();
    // A frame whose checks fail is reported, not concealed: the filter drops it.
    codec->context = libav::OpenDecoder(id, [](AVCodecContext* opened) {
      opened->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    });
    if (!codec->context || !codec->packet || !codec->frame) return nullptr;
    return codec;
  }
};

Ac3DecoderLibrary::Ac3DecoderLibrary() = default;
Ac3DecoderLibrary::~Ac3DecoderLibrary() = default;

std::unique_ptr<Ac3DecoderLibrary> Ac3DecoderLibrary::Create() {
  std::unique_ptr<Ac3DecoderLibrary> library(new Ac3DecoderLibrary);
  library->ac3_ = Codec::Open(AV_CODEC_ID_AC3);
  library->eac3_ = Codec::Open(AV_CODEC_ID_EAC3);
  if (!library->ac3_ || !library->eac3_) return nullptr;
  return library;
}

// A flush of the library's buffers leaves the overlap in place, so each decoder that has been fed
// a frame is opened again before it takes the next one; one that cannot be had then keeps the
// decoder it replaces. A decoder that has been fed nothing is as a new one already (an AC-3 stream
// never feeds the E-AC-3 one), and opening one costs the transform's tables: the end of a stream
// flushes the decoder, and a stop or a seek follows, or nothing does.
void Ac3DecoderLibrary::ResetStream() {
  plain_.fill(nullptr);
  for (Codec* codec : {ac3_.get(), eac3_.get()}) codec->stale = codec->fed;
}

void Ac3DecoderLibrary::SetOutputMode(uint32_t acmod, bool lfe) {
  output_mode_ = acmod & 7;
  lfe_ = lfe;
}

bool Ac3DecoderLibrary::Decode(ConstBytes bytes, bool eac3, const ChannelBuffers& out,
                               uint32_t* samples) {
  plain_.fill(nullptr);
  std::unique_ptr<Codec>& slot = eac3 ? eac3_ : ac3_;
  if (slot->stale) {
    slot->stale = false;
    if (std::unique_ptr<Codec> fresh = Codec::Open(eac3 ? AV_CODEC_ID_EAC3 : AV_CODEC_ID_AC3)) {
      slot = std::move(fresh);
    }
  }
  Codec& codec = *slot;
  codec.fed = true;
  AVFrame* frame = codec.frame.get();
  if (!libav::DecodeOne(codec.context.get(), codec.packet.get(), frame, bytes)) return false;
  if (frame->format != AV_SAMPLE_FMT_FLTP || frame->nb_samples > int{kMaxSamples}) return false;
  const auto count = static_cast<uint32_t>(frame->nb_samples);

  DecodedChannels decoded = GatherChannels(*frame);
  if (!decoded.shape.pair && !decoded.shape.centre) {
    // Dual mono or one channel decoded as left: take it as the centre.
    if (!decoded.in[kLeft]) return false;
    decoded.in[kCentre] = decoded.in[kLeft];
    decoded.in[kLeft] = nullptr;
  }

  const MixLevels levels = StreamMixLevels(*frame);
  const Shape target = ModeShape(output_mode_);
  const Shape source{decoded.shape.pair, decoded.in[kCentre] != nullptr, decoded.shape.surrounds};
  const Mix mix = BuildMix(source, target, levels.centre, levels.surround,
                           stereo_surround_ && output_mode_ == kStereoMode);
  plain_ = FindPlainRows(mix, target, decoded.in);
  ApplyMix(mix, target, decoded.in, count, plain_, out);
  if (lfe_) {
    plain_[kLfe] = decoded.in[kLfe];
    if (!decoded.in[kLfe]) std::fill_n(out[kLfe], count, 0.0);
  }
  out_ = out;
  samples_ = count;
  *samples = count;
  return true;
}

// A float widens to the double of the same value, which is what a row of one term at unity makes
// of it (but for the sign of a zero).
void Ac3DecoderLibrary::WritePlainChannels() {
  for (uint32_t k = 0; k < kChannels; ++k) {
    if (plain_[k]) std::copy_n(plain_[k], samples_, out_[k]);
  }
  plain_.fill(nullptr);
}

}  // namespace kelto
