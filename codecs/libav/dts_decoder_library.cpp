#include "codecs/libav/dts_decoder_library.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <bit>
#include <cmath>

#include "codecs/libav/libav_codec.h"
#include "codecs/libav/pcm_pairs.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr double kMinus3dB = 0.70710678118654752;
constexpr uint32_t kSpeakerBits = 18;

// The speakers of each core channel arrangement (ETSI TS 102 114 table 5-4); dual mono as a pair.
constexpr uint32_t kAmodeMasks[16] = {0x4,  0x3,  0x3,  0x3,   0x3,   0x7,  0x103, 0x107,
                                      0x33, 0x37, 0xF3, 0xE07, 0x137, 0xF7, 0x637, 0x1F7};

// Where a speaker of the output layout lies among the planes: plane × 2 + position; -1 for none.
int PlaneSlot(uint32_t speaker, uint32_t layout) {
  switch (speaker) {
    case kSpeakerFrontLeft:
      return 0;
    case kSpeakerFrontRight:
      return 1;
    case kSpeakerFrontCentre:
      return 2;
    case kSpeakerLfe:
      return 3;
    case kSpeakerBackLeft:
      return 4;
    case kSpeakerBackRight:
      return 5;
    case kSpeakerBackCentre:
      return (layout & kSpeakerBackLeft) ? 6 : 4;
    case kSpeakerSideLeft:
      return 6;
    case kSpeakerSideRight:
      return 7;
    default:
      return -1;
  }
}

// Where a decoded speaker that the output lacks goes: the first of these that the output has,
// a pair taking half the power each.
struct Fallback {
  uint32_t speakers[3];
};
Fallback FallbacksOf(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerFrontLeft:
    case kSpeakerFrontRight:
      return {{kSpeakerFrontCentre, 0, 0}};
    case kSpeakerFrontCentre:
      return {{kFrontPair, 0, 0}};
    case kSpeakerBackLeft:
      return {{kSpeakerSideLeft, kSpeakerBackCentre, kSpeakerFrontLeft}};
    case kSpeakerBackRight:
      return {{kSpeakerSideRight, kSpeakerBackCentre, kSpeakerFrontRight}};
    case kSpeakerSideLeft:
      return {{kSpeakerBackLeft, kSpeakerBackCentre, kSpeakerFrontLeft}};
    case kSpeakerSideRight:
      return {{kSpeakerBackRight, kSpeakerBackCentre, kSpeakerFrontRight}};
    case kSpeakerBackCentre:
      return {{kBackPair, kSidePair, kFrontPair}};
    case kSpeakerFrontLeftOfCentre:
      return {{kSpeakerFrontLeft, kSpeakerFrontCentre, 0}};
    case kSpeakerFrontRightOfCentre:
      return {{kSpeakerFrontRight, kSpeakerFrontCentre, 0}};
    default:
      return {{0, 0, 0}};  // the LFE and the top speakers: not heard elsewhere
  }
}

// One decoded channel as numbers of full scale 1.0, or as 24-bit integers.
template <class Sample>
double Normalised(Sample s);
template <>
double Normalised(int16_t s) {
  return s / 32768.0;
}
template <>
double Normalised(int32_t s) {
  return s / 2147483648.0;
}
template <>
double Normalised(float s) {
  return s;
}

// The exact value at the output's width where no mixing is needed.
template <class Sample>
int32_t Exact(Sample s, uint32_t bits) {
  if constexpr (std::is_same_v<Sample, int16_t>) {
    return WidenInt16(s, bits);
  } else if constexpr (std::is_same_v<Sample, int32_t>) {
    return bits == 24 ? s >> 8 : NarrowInt32To16(s);
  } else {
    return QuantiseNearest(s, bits);
  }
}

struct Source {
  int channel;
  double gain;
};

// Each output slot's sources among the decoded channels.
constexpr int kSlots = 2 * DtsDecoderLibrary::kPlanes;
constexpr int kMaxSources = 4;
struct Routing {
  std::array<std::array<Source, kMaxSources>, kSlots> sources{};
  std::array<int, kSlots> counts{};
  std::array<std::array<bool, kMaxSources>, kSlots> folded{};  // from a speaker the layout lacks

  void Add(uint32_t target, uint32_t layout, int channel, double gain, bool fold) {
    const int slot = PlaneSlot(target, layout);
    if (slot < 0 || counts[slot] == kMaxSources) return;
    folded[slot][counts[slot]] = fold;
    sources[slot][counts[slot]++] = {channel, gain};
  }

  // Two alike speakers summed at full gain would clip: where a slot has more than one source at
  // unity, each one folded into it takes -3 dB, as a pair folded into one speaker does.
  void ShareFoldedSlots() {
    for (int slot = 0; slot < kSlots; ++slot) {
      const auto unity = std::count_if(sources[slot].begin(), sources[slot].begin() + counts[slot],
                                       [](const Source& s) { return s.gain == 1.0; });
      if (unity < 2) continue;
      for (int k = 0; k < counts[slot]; ++k) {
        if (folded[slot][k] && sources[slot][k].gain == 1.0) sources[slot][k].gain = kMinus3dB;
      }
    }
  }
};

// A decoded speaker that the layout has goes to its own slot; one it lacks, to the first of its
// fallbacks that the layout has.
Routing RouteChannels(const AVFrame& frame, uint32_t layout) {
  Routing routing;
  for (int index = 0; index < frame.ch_layout.nb_channels; ++index) {
    const int id = av_channel_layout_channel_from_index(&frame.ch_layout, index);
    if (id < 0 || id >= int{kSpeakerBits}) continue;
    const uint32_t speaker = 1u << id;
    if (layout & speaker) {
      routing.Add(speaker, layout, index, 1.0, false);
      continue;
    }
    for (uint32_t choice : FallbacksOf(speaker).speakers) {
      const uint32_t present = choice & layout;
      if (choice == 0 || present != choice) continue;
      // A pair shares the speaker's power; so do the two front speakers of a mono output.
      const bool shared = std::popcount(choice) == 2 || (speaker & kFrontPair);
      for (uint32_t rest = choice; rest; rest &= rest - 1) {
        routing.Add(LowestSpeaker(rest), layout, index, shared ? kMinus3dB : 1.0, true);
      }
      break;
    }
  }
  routing.ShareFoldedSlots();
  return routing;
}

// One output slot, one side of its plane's interleaved pairs: a lone source at full gain is copied
// exactly, anything else mixed. Each case is its own loop, so that no sample tests the case again.
template <class Sample, int Width>
void WriteSlot(const AVFrame& frame, const Source* sources, int count, uint8_t* out) {
  constexpr size_t kStride = 2 * Width;
  constexpr uint32_t kBits = 8 * Width;
  const auto samples = static_cast<uint32_t>(frame.nb_samples);
  if (count == 1 && sources[0].gain == 1.0) {
    const auto* data = reinterpret_cast<const Sample*>(frame.extended_data[sources[0].channel]);
    for (uint32_t i = 0; i < samples; ++i)
      StoreSample<Width>(out + i * kStride, Exact(data[i], kBits));
    return;
  }
  // The sources' channels and gains are read once: a byte written through `out` could otherwise be
  // any of them as far as the compiler knows.
  std::array<const Sample*, kMaxSources> data{};
  std::array<double, kMaxSources> gains{};
  for (int k = 0; k < count; ++k) {
    data[k] = reinterpret_cast<const Sample*>(frame.extended_data[sources[k].channel]);
    gains[k] = sources[k].gain;
  }
  for (uint32_t i = 0; i < samples; ++i) {
    double sum = 0;
    for (int k = 0; k < count; ++k) sum += gains[k] * Normalised(data[k][i]);
    StoreSample<Width>(out + i * kStride, QuantiseNearest(sum, kBits));
  }
}

// Both sides of a plane copied exactly, in one loop over the pairs that writes them in order, by
// the widest form of the processor.
template <class Sample, int Width>
void WritePair(const AVFrame& frame, const Source* left, const Source* right, uint8_t* out) {
  constexpr uint32_t kBits = 8 * Width;
  const auto samples = static_cast<uint32_t>(frame.nb_samples);
  const auto* first = reinterpret_cast<const Sample*>(frame.extended_data[left->channel]);
  const auto* second = reinterpret_cast<const Sample*>(frame.extended_data[right->channel]);
  if constexpr (std::is_same_v<Sample, float>) {
    static const FloatPairWriter write = SelectFloatPairWriter();
    write(first, second, samples, kBits, out);
  } else if constexpr (std::is_same_v<Sample, int32_t> && Width == 3) {
    static const Int32PairWriter write = SelectInt32PairWriter();
    write(first, second, samples, out);
  } else if constexpr (std::is_same_v<Sample, int32_t>) {
    WriteInt32PairsAt16(first, second, samples, out);
  } else {
    WriteInt16Pairs(first, second, samples, kBits, out);
  }
}

// A slot's sources as a mix of floating-point channels.
MixedSide MixOf(const AVFrame& frame, const Routing& routing, int slot) {
  static_assert(kMaxSources <= MixedSide::kMaxChannels);
  MixedSide side;
  side.count = routing.counts[slot];
  for (int k = 0; k < side.count; ++k) {
    const Source& source = routing.sources[slot][k];
    side.channels[k] = reinterpret_cast<const float*>(frame.extended_data[source.channel]);
    side.gains[k] = source.gain;
  }
  return side;
}

// Fills every plane: a side that nothing feeds is silent. Floating-point samples are mixed a
// plane at a time by the widest form of the processor.
template <class Sample, int Width>
void WritePlanes(const AVFrame& frame, const Routing& routing,
                 std::array<std::vector<uint8_t>, DtsDecoderLibrary::kPlanes>& planes) {
  const size_t plane_bytes = size_t(frame.nb_samples) * 2 * Width;
  for (uint32_t plane = 0; plane < DtsDecoderLibrary::kPlanes; ++plane) {
    uint8_t* out = planes[plane].data();
    const int left = 2 * plane, right = left + 1;
    auto exact = [&](int slot) {
      return routing.counts[slot] == 1 && routing.sources[slot][0].gain == 1.0;
    };
    if (exact(left) && exact(right)) {
      WritePair<Sample, Width>(frame, routing.sources[left].data(), routing.sources[right].data(),
                               out);
      continue;
    }
    if (routing.counts[left] == 0 && routing.counts[right] == 0) {
      std::fill_n(out, plane_bytes, uint8_t{0});
      continue;
    }
    if constexpr (std::is_same_v<Sample, float>) {
      static const FloatMixWriter mix = SelectFloatMixWriter();
      mix(MixOf(frame, routing, left), MixOf(frame, routing, right),
          static_cast<uint32_t>(frame.nb_samples), 8 * Width, out);
      continue;
    }
    std::fill_n(out, plane_bytes, uint8_t{0});
    for (int slot : {left, right}) {
      if (routing.counts[slot] == 0) continue;
      WriteSlot<Sample, Width>(frame, routing.sources[slot].data(), routing.counts[slot],
                               out + (slot % 2) * Width);
    }
  }
}

template <class Sample>
void WriteSlots(const AVFrame& frame, const Routing& routing, uint32_t bits,
                std::array<std::vector<uint8_t>, DtsDecoderLibrary::kPlanes>& planes) {
  if (bits == 16) {
    WritePlanes<Sample, 2>(frame, routing, planes);
  } else {
    WritePlanes<Sample, 3>(frame, routing, planes);
  }
}

// The speakers of the layout that have a slot.
uint32_t DeliveredSpeakers(uint32_t layout) {
  uint32_t delivered = 0;
  for (uint32_t rest = layout; rest; rest &= rest - 1) {
    if (PlaneSlot(LowestSpeaker(rest), layout) >= 0) delivered |= LowestSpeaker(rest);
  }
  return delivered;
}

}  // namespace

struct DtsDecoderLibrary::Codec {
  libav::ContextPtr context;
  libav::PacketPtr packet{av_packet_alloc()};
  libav::FramePtr frame{av_frame_alloc()};

  static std::unique_ptr<Codec> Open(const char* downmix, bool core_only) {
    auto codec = std::make_unique<Codec>();
    codec->context = libav::OpenDecoder(AV_CODEC_ID_DTS, [&](AVCodecContext* opened) {
      if (downmix) av_opt_set(opened->priv_data, "downmix", downmix, 0);
      if (core_only) av_opt_set_int(opened->priv_data, "core_only", 1, 0);
      opened->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    });
    if (!codec->context || !codec->packet || !codec->frame) return nullptr;
    return codec;
  }
};

DtsDecoderLibrary::DtsDecoderLibrary() = default;
DtsDecoderLibrary::~DtsDecoderLibrary() = default;

std::unique_ptr<DtsDecoderLibrary> DtsDecoderLibrary::Create() {
  std::unique_ptr<DtsDecoderLibrary> library(new DtsDecoderLibrary);
  if (!library->Configure()) return nullptr;
  return library;
}

static uint32_t LayoutOf(const DtsDecoderLibrary::Config& config) {
  const uint32_t speakers =
      config.amode >= 0 && config.amode < 16 ? kAmodeMasks[config.amode] : kLayout5_0;
  return speakers | (config.lfe == DtsDecoderLibrary::kDeliverLfe ? kSpeakerLfe : 0);
}

// A layout with a back centre has a place of its own for the extension channel, so it folds the
// whole presentation rather than the 5.1 that leaves that channel out.
static bool PlaysFivePointOne(const DtsDecoderLibrary::Config& config) {
  return config.atMostSixChannels && !(LayoutOf(config) & kSpeakerBackCentre);
}

// The library's own down-mixes, from the stream's coefficients, serve a stereo output and the
// 5.1 of a larger presentation; other layouts are folded from what it decodes.
bool DtsDecoderLibrary::Configure() {
  const uint32_t layout = LayoutOf(config_);
  const char* downmix = nullptr;
  if ((layout & ~kSpeakerLfe) == kLayoutStereo || (layout & ~kSpeakerLfe) == kLayoutMono) {
    downmix = "stereo";
  } else if (PlaysFivePointOne(config_)) {
    downmix = "5.1";
  }
  std::unique_ptr<Codec> codec = Codec::Open(downmix, false);
  if (!codec) return false;
  codec_ = std::move(codec);
  core_.reset();
  return true;
}

void DtsDecoderLibrary::ResetStream() {
  if (codec_) avcodec_flush_buffers(codec_->context.get());
  if (core_) avcodec_flush_buffers(core_->context.get());
}

// A presentation of more than six channels that is to give at most six plays its core: the
// encoder's own 5.1 of it.
bool DtsDecoderLibrary::Decode(ConstBytes bytes) {
  Codec* codec = core_ ? core_.get() : codec_.get();
  if (!libav::DecodeOne(codec->context.get(), codec->packet.get(), codec->frame.get(), bytes)) {
    return false;
  }
  if (!core_ && PlaysFivePointOne(config_) && codec->frame->ch_layout.nb_channels > 6) {
    core_ = Codec::Open(nullptr, true);
    if (!core_) return false;
    codec = core_.get();
    if (!libav::DecodeOne(codec->context.get(), codec->packet.get(), codec->frame.get(), bytes)) {
      return false;
    }
  }
  decoded_ = codec->frame.get();
  const AVFrame* frame = decoded_;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  if (format != AV_SAMPLE_FMT_S16P && format != AV_SAMPLE_FMT_S32P &&
      format != AV_SAMPLE_FMT_FLTP) {
    return false;
  }
  FillPlanes();
  return true;
}

void DtsDecoderLibrary::FillPlanes() {
  const AVFrame* frame = decoded_;
  const uint32_t layout = LayoutOf(config_);
  const uint32_t bits = config_.bitsPerSample == 16 ? 16 : 24;
  samples_ = static_cast<uint32_t>(frame->nb_samples);

  const Routing routing = RouteChannels(*frame, layout);
  const size_t plane_bytes = size_t{samples_} * 2 * (bits / 8);
  for (auto& plane : planes_) {
    if (plane.size() < plane_bytes) plane.resize(plane_bytes);
  }
  switch (frame->format) {
    case AV_SAMPLE_FMT_S16P:
      WriteSlots<int16_t>(*frame, routing, bits, planes_);
      break;
    case AV_SAMPLE_FMT_S32P:
      WriteSlots<int32_t>(*frame, routing, bits, planes_);
      break;
    default:
      WriteSlots<float>(*frame, routing, bits, planes_);
      break;
  }

  const uint32_t delivered = DeliveredSpeakers(layout);
  format_ = {static_cast<uint32_t>(std::popcount(delivered)),
             static_cast<uint32_t>(frame->sample_rate), bits, delivered};
}

}  // namespace kelto
