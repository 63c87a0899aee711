#include "codecs/ac3/ddplus_core.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/pcm_frames.h"
#include "codecs/ac3/pcm_quantiser.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

using Library = Ac3DecoderLibrary;
constexpr size_t kMaxFrameBytes = 4096;  // E-AC-3: 2 × 2047 + 2

// The library channel of each output speaker; -1 for the speakers of no channel of their own.
int LibraryChannelOf(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerFrontLeft:
      return Library::kLeft;
    case kSpeakerFrontRight:
      return Library::kRight;
    case kSpeakerFrontCentre:
      return Library::kCentre;
    case kSpeakerLfe:
      return Library::kLfe;
    case kSpeakerBackLeft:
    case kSpeakerBackCentre:
    case kSpeakerSideLeft:
      return Library::kLeftSurround;
    case kSpeakerBackRight:
    case kSpeakerSideRight:
      return Library::kRightSurround;
    default:
      return -1;
  }
}

// The samples of each channel are converted a block at a time, then the block's frames are
// written out in order, each frame's channels in one unrolled step.
constexpr uint32_t kBlockSamples = 256;
using ConvertedBlock = std::array<std::array<int32_t, kBlockSamples>, DDPlusCore::kOutputSlots>;

// A 3-byte sample is stored as 4 bytes, whose last the next sample's store writes again; only the
// output's last sample (`ends`) is stored as its own 3 bytes, so that nothing past it is touched.
template <int Width, int Shift, uint32_t Channels>
void WriteFrames(const ConvertedBlock& block, uint32_t first, uint32_t count, bool ends,
                 uint8_t* out) {
  constexpr int kStore = Width == 3 ? 4 : Width;
  const uint32_t whole = ends ? count - 1 : count;
  uint32_t i = first;
  out += size_t{first} * Channels * Width;
  for (; i < whole; ++i, out += Channels * Width) {
    for (uint32_t c = 0; c < Channels; ++c) {
      StoreSample<kStore>(out + c * Width, block[c][i] * (1 << Shift));
    }
  }
  if (i == count) return;
  for (uint32_t c = 0; c + 1 < Channels; ++c) {
    StoreSample<kStore>(out + c * Width, block[c][i] * (1 << Shift));
  }
  StoreSample<Width>(out + (Channels - 1) * Width, block[Channels - 1][i] * (1 << Shift));
}

template <int Width, int Shift, uint32_t... Counts>
void WriteFramesOf(uint32_t channels, const ConvertedBlock& block, uint32_t first, uint32_t count,
                   bool ends, uint8_t* out, std::integer_sequence<uint32_t, Counts...>) {
  ((channels == Counts + 1 ? WriteFrames<Width, Shift, Counts + 1>(block, first, count, ends, out)
                           : void()),
   ...);
}

// The frames that the wide interleaving writes, from the first; the rest are written one at a
// time.
template <int Width, int Shift>
uint32_t WriteWideFrames(const ConvertedBlock& block, uint32_t channels, uint32_t count,
                         uint8_t* out) {
  std::array<const int32_t*, DDPlusCore::kOutputSlots> blocks;
  for (uint32_t c = 0; c < DDPlusCore::kOutputSlots; ++c) blocks[c] = block[c].data();
  if constexpr (Width == 2) {
#if defined(__SSE2__)
    return WritePairedFrames16Sse2(blocks.data(), channels, count, out);
#endif
  } else {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = FrameWriterHasAvx2();
    if (avx2) return WriteFrames24Avx2(blocks.data(), channels, count, Shift, out);
#endif
  }
  return 0;
}

template <int Bits>
size_t Interleave(const DDPlusCore::ChannelTable& table, uint32_t channels, uint32_t samples,
                  double gain, uint8_t* out) {
  constexpr int kWidth = Bits == 16 ? 2 : 3;
  constexpr int kShift = Bits == 16 ? 0 : 24 - Bits;
  constexpr double kTop = double(1 << (Bits - 1));
  static const QuantiseFunction<double> quantise_wide = SelectQuantiser<double>();
  static const QuantiseFunction<float> quantise_narrow = SelectQuantiser<float>();
  const size_t frame_bytes = size_t{channels} * kWidth;
  const double multiplier = gain * kTop;
  ConvertedBlock block;
  for (uint32_t first = 0; first < samples; first += kBlockSamples) {
    const uint32_t count = std::min(kBlockSamples, samples - first);
    for (uint32_t c = 0; c < channels; ++c) {
      if (table[c].narrow) {
        quantise_narrow(table[c].narrow + first, count, multiplier, kTop, block[c].data());
      } else {
        quantise_wide(table[c].wide + first, count, multiplier, kTop, block[c].data());
      }
    }
    uint8_t* frames = out + first * frame_bytes;
    const uint32_t written = WriteWideFrames<kWidth, kShift>(block, channels, count, frames);
    WriteFramesOf<kWidth, kShift>(channels, block, written, count, first + count == samples, frames,
                                  std::make_integer_sequence<uint32_t, DDPlusCore::kOutputSlots>());
  }
  return size_t{samples} * frame_bytes;
}

}  // namespace

DDPlusCore::DDPlusCore(double gain)
    : library_(Library::Create()),
      channel_memory_(size_t{kOutputSlots} * Library::kMaxSamples),
      swapped_(kMaxFrameBytes),
      silence_(Library::kMaxSamples),
      gain_(gain) {}

DDPlusCore::~DDPlusCore() = default;

// The virtual speakers are made again by the next frame that needs them.
void DDPlusCore::Reset() {
  virtual_speakers_.reset();
  AudioAUDec::Reset();
}

// What follows a flush (a seek, or a stop before the next run) is not the continuation of what came
// before: neither the library's overlap nor the up-mix's delay line may carry the old audio into
// it, so both start again as a new decoder's would.
void DDPlusCore::Flush() {
  MutexBaseLock hold(lock_);
  AudioAUDec::Flush();
  if (library_) library_->ResetStream();
  matrix_.Reset();
}

// The smallest A/52 layout that holds every requested speaker: a front pair, a centre and none,
// one or two surrounds. A front left without a front right or a centre is a mono output, which the
// centre carries.
uint32_t DDPlusCore::OutputMode(uint32_t mask) {
  constexpr uint32_t kFronts = kFrontPair | kCentrePair | kSpeakerFrontCentre;
  constexpr uint32_t kLeftSurrounds = kSpeakerBackLeft | kSpeakerSideLeft;
  constexpr uint32_t kRightSurrounds = kSpeakerBackRight | kSpeakerSideRight;
  const bool mono = (mask & kFronts) == kSpeakerFrontLeft;
  const bool pair = !mono && (mask & (kFrontPair | kCentrePair)) != 0;
  const bool centre = mono || (mask & kSpeakerFrontCentre) != 0;
  const bool surround_pair = (mask & kLeftSurrounds) && (mask & kRightSurrounds);
  const bool any_surround = (mask & (kLeftSurrounds | kRightSurrounds | kSpeakerBackCentre)) != 0;
  const uint32_t surrounds = surround_pair ? 2 : (any_surround ? 1 : 0);
  // By front pair and centre, then by surround count.
  constexpr uint32_t kModes[2][2][3] = {{{0, 4, 6}, {1, 5, 7}}, {{2, 4, 6}, {3, 5, 7}}};
  return kModes[pair][centre][surrounds];
}

void DDPlusCore::SetProperty(uint32_t id, uint32_t value) {
  AudioAUDec::SetProperty(id, value);
  switch (id) {
    case DecProp_ChannelMask:
    case DecProp_LFEType:
      BuildOutputTable();
      break;
    case DecProp_DDEX:
      extract_back_surround_ = value != 0;
      break;
    case DecProp_StereoSurround:
      stereo_surround_ = value != 0;
      break;
    case DecProp_DPL2:
      upmix_ = value != 0;
      break;
    case DecProp_DVS:
      virtual_speaker_mode_ = value;
      break;
    default:
      break;
  }
}

// Each speaker takes its own library channel when the output mode delivers it, and no speaker
// plays another's channel: the surround channels may feed both a back and a side pair, but a
// speaker with no channel of its own, or whose channel the mode leaves out (the library has folded
// what it carries into the others) or a lower speaker has taken, stays silent. A mono output given
// as front left plays the centre. The LFE slot is silent while the LFE output is off, so that no
// block decoded before that is heard again.
void DDPlusCore::BuildOutputTable() {
  output_table_.fill(nullptr);
  const uint32_t mask = Request().channelMask;
  bool delivered[Library::kChannels] = {};
  for (uint32_t rest = Ac3ModeMask(OutputMode(mask)); rest != 0; rest &= rest - 1) {
    delivered[LibraryChannelOf(LowestSpeaker(rest))] = true;
  }
  delivered[Library::kLfe] = (mask & kSpeakerLfe) && LfeOutput();

  bool taken[Library::kChannels] = {};
  auto shared = [](uint32_t speaker) {
    return (speaker & (kBackPair | kSidePair)) != 0;  // a coded surround: either pair
  };
  uint32_t slot = 0;
  for (uint32_t rest = mask; rest != 0 && slot < kOutputSlots; rest &= rest - 1, ++slot) {
    const uint32_t speaker = LowestSpeaker(rest);
    int channel = LibraryChannelOf(speaker);
    if (channel < 0 || !delivered[channel]) {
      channel = speaker == kSpeakerFrontLeft ? int{Library::kCentre} : -1;  // mono
    }
    if (channel >= 0 && delivered[channel] && (!taken[channel] || shared(speaker))) {
      taken[channel] = true;
      output_table_[slot] = Buffer(static_cast<uint32_t>(channel));
    } else {
      output_table_[slot] = silence_.data();
    }
  }
}

bool DDPlusCore::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
                        AUBase* au) {
  auto* frame = dynamic_cast<AC3AU*>(au);
  if (!library_ || !frame || in_length < 2) return false;
  const AC3FrameInfo& info = frame->GetFrameInfo();

  // The library reads frames in stream byte order (0B 77).
  ConstBytes bytes(in, in_length);
  if (in[0] == 0x77 && in[1] == 0x0B) {
    if (in_length > swapped_.size()) return false;
    for (uint32_t i = 0; i + 1 < in_length; i += 2) {
      swapped_[i] = in[i + 1];
      swapped_[i + 1] = in[i];
    }
    bytes = ConstBytes(swapped_).first(in_length & ~1u);
  }
  if (virtual_speaker_mode_ != 0) {
    // The renderer fills two layouts place by place: stereo, and 5.1, whose centre, LFE and
    // surrounds it passes on. On any other it would pass a speaker into another's place and leave
    // one out, so such a layout is decoded plainly, every speaker in its place.
    const OutputRequest& request = Request();
    if (request.channels == 2 || (request.channels == 6 && request.channelMask == kLayout5_1)) {
      return DecodeThroughVirtualSpeakers(bytes, info, out, out_length);
    }
  }
  return DecodeFrame(bytes, info, out, out_length);
}

bool DDPlusCore::DecodeFrame(ConstBytes bytes, const AC3FrameInfo& info, uint8_t* out,
                             uint32_t* out_length) {
  const OutputRequest& request = Request();
  const uint32_t mask = request.channelMask;
  library_->SetOutputMode(OutputMode(mask), (mask & kSpeakerLfe) && LfeOutput());
  library_->SetStereoSurround(stereo_surround_);
  Library::ChannelBuffers buffers;
  for (uint32_t k = 0; k < Library::kChannels; ++k) buffers[k] = Buffer(k);
  uint32_t samples = 0;
  if (!library_->Decode(bytes, info.isEac3 != 0, buffers, &samples)) return false;
  // The matrix stages work on the buffers, so the channels that the library left in its own
  // planes go into them first.
  if (extract_back_surround_ || upmix_) library_->WritePlainChannels();
  RouteMatrixSurround(info.acmod, samples, info.sampleRate);

  const uint32_t channels = std::min(ChannelMaskBitCount(mask), kOutputSlots);
  const size_t needed = size_t{samples} * channels * BytesPerSample(request.bitsPerSample);
  if (channels == 0 || needed > *out_length) return false;
  const std::optional<size_t> written =
      ConvertToPCM(ConversionTable(channels), channels, samples, request.bitsPerSample, gain_, out);
  if (!written) return false;
  *out_length = static_cast<uint32_t>(*written);
  return true;
}

// The library decodes 5.1 at 16 bits into a buffer of this decoder's, and the stage renders the
// requested layout from it. A small source is up-mixed first, so that every virtual speaker has
// something to play.
bool DDPlusCore::DecodeThroughVirtualSpeakers(ConstBytes bytes, const AC3FrameInfo& info,
                                              uint8_t* out, uint32_t* out_length) {
  constexpr uint32_t kStageChannels = 6;
  if (info.channels - info.lfeon < 5) upmix_ = true;
  const OutputRequest saved = Request();
  auto request = [&](uint32_t channels, uint32_t bits, uint32_t mask) {
    SetProperty(DecProp_Channels, channels);
    SetProperty(DecProp_BitsPerSample, bits);
    SetProperty(DecProp_ChannelMask, mask);
  };
  if (!virtual_speakers_) {
    const AudioFormatRecord input{kStageChannels, saved.sampleRate, 16, Library::kMaxSamples,
                                  kLayout5_1};
    const AudioFormatRecord output{saved.channels, saved.sampleRate, saved.bitsPerSample,
                                   Library::kMaxSamples, saved.channelMask};
    virtual_speakers_ =
        std::make_unique<VirtualSpeakerStage>(input, output, virtual_speaker_mode_ == 2);
    // Room for the longest frame, whatever the first one's length.
    virtual_input_.resize(size_t{Library::kMaxSamples} * kStageChannels * 2);
  }
  request(kStageChannels, 16, kLayout5_1);
  uint32_t produced = static_cast<uint32_t>(virtual_input_.size());
  const bool decoded = DecodeFrame(bytes, info, virtual_input_.data(), &produced);
  request(saved.channels, saved.bitsPerSample, saved.channelMask);
  if (!decoded || !virtual_speakers_->CanRender()) return false;
  const std::optional<size_t> written = virtual_speakers_->Process(
      ConstBytes(virtual_input_).first(produced), Bytes(out, *out_length));
  if (!written) return false;
  *out_length = static_cast<uint32_t>(*written);
  return true;
}

// Back-surround extraction re-matrixes the surround pair of a 3/2 source into surrounds and a back
// pair (or a back centre); up-mixing steers a stereo (or smaller) source out to five speakers. Both
// run over the frame's own samples: a short E-AC-3 frame has fewer than 1536.
void DDPlusCore::RouteMatrixSurround(uint32_t acmod, uint32_t samples, uint32_t sample_rate) {
  const uint32_t mask = Request().channelMask;
  const uint32_t source = Ac3ModeChannels(acmod);
  const uint32_t n = ChannelMaskBitCount(mask);
  const bool extract = extract_back_surround_ && source == 5 && (mask & kBackPair) == kBackPair &&
                       n >= 7 && n <= kOutputSlots;
  const bool upmix = !extract && upmix_ && (source == 2 || virtual_speaker_mode_ != 0) && n >= 5;
  if (!extract && !upmix) return;

  std::array<MatrixInput, MatrixSurroundDecoder::kInputs> in{};
  std::array<MatrixOutput, kMatrixColumns> columns{};
  auto input = [&](size_t slot, uint32_t k) {
    in[slot] = {std::span<const double>(Buffer(k), samples)};
  };
  auto output = [&](size_t slot, uint32_t k) {
    columns[slot] = {std::span<double>(Buffer(k), samples)};
  };
  MatrixOutputConfig config = MatrixOutputConfig::k3_2;
  if (extract) {
    input(kMatrixLeft, Library::kLeftSurround);
    input(kMatrixRight, Library::kRightSurround);
    output(kMatrixLeft, Library::kLeftSurround);
    output(kMatrixRight, Library::kRightSurround);
    if (!(mask & kSpeakerBackCentre)) {
      config = MatrixOutputConfig::k2_2;
      output(kMatrixLeftSurround, n - 2);
      output(kMatrixRightSurround, n - 1);
      output_table_[n - 2] = Buffer(n - 2);
      output_table_[n - 1] = Buffer(n - 1);
    } else {
      config = MatrixOutputConfig::k3_0;
      output(kMatrixCentre, n - 1);
      output_table_[n - 1] = Buffer(n - 1);
    }
  } else {
    const uint32_t layout = Ac3ModeMask(acmod);
    if (layout & kSpeakerFrontLeft) input(kMatrixLeft, Library::kLeft);
    if (layout & kSpeakerFrontRight) input(kMatrixRight, Library::kRight);
    for (uint32_t k = 0; k < 5; ++k) output(k, k);
    switch (source) {
      case 1:
        input(kMatrixLeft, Library::kCentre);
        input(kMatrixRight, Library::kCentre);
        break;
      case 2:
        break;
      case 3:
        // The matrix makes only what the source lacks: 3/0 its surrounds, 2/1 its centre. A 2/1
        // source's coded surround, which the library has spread over both surround channels,
        // stays as it was decoded.
        config =
            (layout & kSpeakerBackCentre) ? MatrixOutputConfig::k3_0 : MatrixOutputConfig::k2_2;
        break;
      case 4:
        if (layout & kSpeakerBackCentre) {  // 3/1: the single surround feeds both
          std::copy_n(Buffer(Library::kLeftSurround), samples, Buffer(Library::kRightSurround));
          return;
        }
        config = MatrixOutputConfig::k3_0;
        break;
      default:
        return;
    }
  }
  if (in[kMatrixLeft].samples.empty() || in[kMatrixRight].samples.empty()) return;
  matrix_.Run(in, columns, config, sample_rate, samples);
}

// Each output channel that plays a library channel the library left in its planes is converted
// from them: the doubles in its buffer would hold the same values.
DDPlusCore::ChannelTable DDPlusCore::ConversionTable(uint32_t channels) const {
  ChannelTable table;
  const double* buffers = channel_memory_.data();
  for (uint32_t c = 0; c < channels; ++c) {
    table[c].wide = output_table_[c];
    for (uint32_t k = 0; k < Library::kChannels; ++k) {
      if (output_table_[c] == buffers + size_t{k} * Library::kMaxSamples) {
        table[c].narrow = library_->PlainChannel(k);
      }
    }
  }
  return table;
}

std::optional<size_t> DDPlusCore::ConvertToPCM(const std::array<const double*, kOutputSlots>& table,
                                               uint32_t channels, uint32_t samples, uint32_t bits,
                                               double gain, uint8_t* out) {
  ChannelTable samples_of;
  for (uint32_t c = 0; c < kOutputSlots; ++c) samples_of[c].wide = table[c];
  return ConvertToPCM(samples_of, channels, samples, bits, gain, out);
}

std::optional<size_t> DDPlusCore::ConvertToPCM(const ChannelTable& table, uint32_t channels,
                                               uint32_t samples, uint32_t bits, double gain,
                                               uint8_t* out) {
  for (uint32_t c = 0; c < channels; ++c) {
    if (!table[c].wide && !table[c].narrow) return std::nullopt;
  }
  switch (bits) {
    case 16:
      return Interleave<16>(table, channels, samples, gain, out);
    case 20:
      return Interleave<20>(table, channels, samples, gain, out);
    case 24:
      return Interleave<24>(table, channels, samples, gain, out);
    default:
      return std::nullopt;
  }
}

bool DDPlusCore::NegotiateOutputFormat(const AudioFormatRecord& in,
                                       const AudioFormatRecord& requested, AudioFormatRecord& out) {
  out = in;
  // The decoder writes any layout of as many channels itself.
  if (requested == in) return true;
  out.bitsPerSample = requested.bitsPerSample;
  if (requested.channels > in.channels) {
    const bool virtual_mono = in.channels == 1 && requested.channels == 2 && virtual_speaker_mode_;
    const bool upmixed = in.channels == 2 && requested.channels == 6 && upmix_;
    if (!virtual_mono && !upmixed) return false;
  }
  out.channels = requested.channels;
  out.channelMask = requested.channelMask;
  return requested.sampleRate == in.sampleRate;
}

}  // namespace kelto
