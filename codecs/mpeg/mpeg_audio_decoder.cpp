#include "codecs/mpeg/mpeg_audio_decoder.h"

#include <algorithm>
#include <cstring>

namespace kelto {
namespace {

constexpr uint32_t kMinInputBytes = 8;
constexpr uint32_t kCrcBits = 16;
constexpr uint32_t kScfsiBits = 2;
constexpr uint32_t kScaleIndexBits = 6;
constexpr uint32_t kGranules = 12;        // of three rows, each of 32 subband samples
constexpr uint32_t kGranulesPerPart = 4;  // a part shares its scale factors
constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kSubbandsPerBoundStep = 4;  // joint stereo's mode extension counts these

// Bits of a frame per kbit/s, times the sampling frequency: 1152 samples of Layer II and 384 of
// Layer I.
constexpr uint32_t kLayer2BitsPerKbps = 1152000;
constexpr uint32_t kLayer1BitsPerKbps = 384000;

// Which scale factors a subband sends, by its scfsi (ISO/IEC 11172-3 clause 2.4.2.7): the index of
// the one that each part uses, and the count sent.
struct ScalePattern {
  uint32_t count;
  std::array<uint8_t, 3> partUses;
};
constexpr std::array<ScalePattern, 4> kScalePatterns = {
    ScalePattern{3, {0, 1, 2}}, ScalePattern{2, {0, 0, 1}}, ScalePattern{1, {0, 0, 0}},
    ScalePattern{2, {0, 1, 1}}};

}  // namespace

MPEGAudioDecoder::MPEGAudioDecoder() = default;

void MPEGAudioDecoder::Reset() {
  MutexBaseLock hold(lock_);
  synthesis_.Reset();
  AudioAUDec::Reset();
}

void MPEGAudioDecoder::SetProperty(uint32_t id, uint32_t value) {
  if (id != DecProp_VCDChannel) return AudioAUDec::SetProperty(id, value);
  selection_ = value == 1 ? VcdChannel::kLeft : value == 2 ? VcdChannel::kRight : VcdChannel::kBoth;
}

bool MPEGAudioDecoder::Accept(const MpaFrameHeader& header, uint32_t* frame_bits) {
  if (header.version != MpaVersion::kMpeg1 || header.bitRateIndex == kMpaFreeFormat ||
      header.bitRateIndex == kMpaBadBitRate || header.emphasis == kMpaBadEmphasis) {
    return false;
  }
  const uint32_t per_kbps = header.layer == MpaLayer::kLayer2   ? kLayer2BitsPerKbps
                            : header.layer == MpaLayer::kLayer1 ? kLayer1BitsPerKbps
                                                                : 0;
  *frame_bits = header.BitRateKbps() * per_kbps / header.SampleRate();
  return true;
}

// A frame is refused whole, before anything is written, when it is not one that can be decoded or
// when its PCM would not fit the output: a stream may turn from one channel to two at any frame.
bool MPEGAudioDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                              uint32_t* out_length, AUBase*) {
  const uint32_t capacity = *out_length;
  *out_length = 0;
  if (in_length < kMinInputBytes || in_length > kMaxFrameBytes) return false;
  const std::optional<MpaFrameHeader> header = ReadMpaFrameHeader({in, in_length});
  uint32_t frame_bits = 0;
  if (!header || !Accept(*header, &frame_bits) || frame_bits / 8 > in_length) return false;
  if (header->layer != MpaLayer::kLayer2) return true;

  const uint32_t produced = kSamplesPerFrame * header->Channels() * kBytesPerSample;
  if (produced > capacity) return false;
  bits_.Stage({in + kMpaHeaderBytes, in_length - kMpaHeaderBytes});
  if (header->crcFollows) bits_.Skip(kCrcBits);
  if (!ReadAllocation(*header)) return false;
  ReadScaleFactors();
  PrepareDequantisation();
  for (uint32_t granule = 0; granule < kGranules; ++granule) ReadGranule(granule);
  ClearUnusedSubbands();
  SynthesizeFrame(out);
  *out_length = produced;
  return true;
}

// Clause 2.4.1.6: in joint stereo the subbands from the bound on carry one allocation, and one set
// of sample codes, for both channels. A bound beyond the table's limit means the limit.
bool MPEGAudioDecoder::ReadAllocation(const MpaFrameHeader& header) {
  table_ = SelectAllocationTable(header);
  if (!table_) return false;
  channels_ = header.Channels();
  subband_limit_ = table_->subbandLimit;
  bound_ = subband_limit_;
  if (header.mode == MpaMode::kJointStereo) {
    bound_ = std::min(kSubbandsPerBoundStep * (header.modeExtension + 1u), subband_limit_);
  }
  for (uint32_t sb = 0; sb < subband_limit_; ++sb) {
    const Layer2AllocationRow& row = *table_->rows[sb];
    if (sb < bound_) {
      for (uint32_t ch = 0; ch < channels_; ++ch)
        class_[ch][sb] = row.classes[bits_.Read(row.codeBits)];
    } else {
      class_[0][sb] = class_[1][sb] = row.classes[bits_.Read(row.codeBits)];
    }
  }
  return true;
}

void MPEGAudioDecoder::ReadScaleFactors() {
  for (uint32_t sb = 0; sb < subband_limit_; ++sb) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (class_[ch][sb] != 0) scfsi_[ch][sb] = static_cast<uint8_t>(bits_.Read(kScfsiBits));
    }
  }
  for (uint32_t sb = 0; sb < subband_limit_; ++sb) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (class_[ch][sb] == 0) continue;
      const ScalePattern& pattern = kScalePatterns[scfsi_[ch][sb]];
      uint8_t sent[kParts] = {};
      for (uint32_t i = 0; i < pattern.count; ++i)
        sent[i] = static_cast<uint8_t>(bits_.Read(kScaleIndexBits));
      for (uint32_t part = 0; part < kParts; ++part)
        scale_index_[ch][sb][part] = sent[pattern.partUses[part]];
    }
  }
}

// Clause 2.4.3.3.4: three samples share one code for 3, 5 and 9 levels, and else come as three
// codes of the class's width, read here as one field.
[[gnu::always_inline]] inline void MPEGAudioDecoder::ReadSamples(const Dequantiser& d,
                                                                 uint32_t* codes) {
  if (d.ungrouped) {
    const uint32_t three = d.ungrouped[bits_.Read(d.bits)];
    codes[0] = three & 0xFF;
    codes[1] = three >> 8 & 0xFF;
    codes[2] = three >> 16;
    return;
  }
  const uint64_t field = bits_.Read(3 * d.bits);
  const uint64_t mask = (uint64_t{1} << d.bits) - 1;
  codes[0] = static_cast<uint32_t>(field >> (2 * d.bits));
  codes[1] = static_cast<uint32_t>((field >> d.bits) & mask);
  codes[2] = static_cast<uint32_t>(field & mask);
}

// Clause 2.4.3.3.5: a code c of L levels stands for (c - (L - 1) / 2) x 2 / L of the scale factor.
void MPEGAudioDecoder::PrepareDequantisation() {
  const auto& factors = ScaleFactors();
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    for (uint32_t sb = 0; sb < subband_limit_; ++sb) {
      const Layer2Quantiser& q = QuantiserOf(class_[ch][sb]);
      Dequantiser& d = dequantiser_[ch][sb];
      d.ungrouped = UngroupedCodes(class_[ch][sb]);
      d.bits = q.bits;
      d.middle = static_cast<int32_t>(q.levels / 2);
      for (uint32_t part = 0; part < kParts; ++part)
        d.factor[part] = factors[scale_index_[ch][sb][part]] * q.step;
    }
  }
}

void MPEGAudioDecoder::ReadGranule(uint32_t granule) {
  const uint32_t part = granule / kGranulesPerPart;
  const uint32_t group = granule * kRows / kMatrixRows;
  const uint32_t lane = granule * kRows % kMatrixRows;
  // The granule's three rows, which may reach into the next group of four.
  auto at = [&](uint32_t ch, uint32_t sb, uint32_t r) -> float& {
    const uint32_t l = lane + r;
    return samples_[ch][group + l / kMatrixRows][sb][l % kMatrixRows];
  };
  auto dequantise = [&](uint32_t ch, uint32_t sb, const uint32_t* codes) {
    const Dequantiser& d = dequantiser_[ch][sb];
    for (uint32_t r = 0; r < kRows; ++r) {
      at(ch, sb, r) =
          static_cast<float>(static_cast<int32_t>(codes[r]) - d.middle) * d.factor[part];
    }
  };
  auto silence = [&](uint32_t ch, uint32_t sb) {
    for (uint32_t r = 0; r < kRows; ++r) at(ch, sb, r) = 0.0f;
  };

  uint32_t codes[kRows];
  for (uint32_t sb = 0; sb < bound_; ++sb) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (class_[ch][sb] == 0) {
        silence(ch, sb);
        continue;
      }
      ReadSamples(dequantiser_[ch][sb], codes);
      dequantise(ch, sb, codes);
    }
  }
  for (uint32_t sb = bound_; sb < subband_limit_; ++sb) {
    if (class_[0][sb] == 0) {
      for (uint32_t ch = 0; ch < channels_; ++ch) silence(ch, sb);
      continue;
    }
    ReadSamples(dequantiser_[0][sb], codes);
    for (uint32_t ch = 0; ch < channels_; ++ch) dequantise(ch, sb, codes);
  }
}

// The subbands above the table's limit carry nothing.
void MPEGAudioDecoder::ClearUnusedSubbands() {
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    for (uint32_t group = 0; group < kRowGroups; ++group) {
      std::memset(samples_[ch][group][subband_limit_], 0,
                  (kSubbands - subband_limit_) * sizeof(samples_[ch][group][0]));
    }
  }
}

// Each row goes through the filterbank of each channel that is heard, four rows matrixed at a
// time; a selected channel of a pair is written to both outputs.
void MPEGAudioDecoder::SynthesizeFrame(uint8_t* out) {
  const bool pair = channels_ == kChannels;
  const uint32_t first = pair && selection_ == VcdChannel::kRight ? 1 : 0;
  const uint32_t last = pair && selection_ == VcdChannel::kLeft ? 1 : channels_;
  const uint32_t row_bytes = kSynthesisSubbands * channels_ * kBytesPerSample;
  alignas(16) int16_t v[kChannels][2 * kMatrixRows][kMatrixOutputs];
  alignas(16) int16_t pcm[kChannels][kSynthesisSubbands];
  // Two groups of rows at a time where there are two, then the last on its own.
  for (uint32_t group = 0; group < kRowGroups;) {
    const uint32_t groups = group + 1 < kRowGroups ? 2 : 1;
    for (uint32_t ch = first; ch < last; ++ch) {
      if (groups == 2) {
        synthesis_.MatrixEightRows(samples_[ch][group], samples_[ch][group + 1], v[ch]);
      } else {
        PolyphaseSynthesis::MatrixRows(samples_[ch][group], v[ch]);
      }
    }
    for (uint32_t lane = 0; lane < groups * kMatrixRows; ++lane) {
      synthesis_.Advance();
      for (uint32_t ch = first; ch < last; ++ch) synthesis_.Window(ch, v[ch][lane], pcm[ch]);
      WriteRow(pcm, first, last, out + (group * kMatrixRows + lane) * row_bytes);
    }
    group += groups;
  }
}

void MPEGAudioDecoder::WriteRow(const int16_t (*pcm)[kSynthesisSubbands], uint32_t first,
                                uint32_t last, uint8_t* out) const {
  if (channels_ == 1) {
    std::memcpy(out, pcm[0], kSynthesisSubbands * kBytesPerSample);
    return;
  }
  for (uint32_t j = 0; j < kSynthesisSubbands; ++j) {
    Store(out + 2 * j * kBytesPerSample, pcm[first][j]);
    Store(out + (2 * j + 1) * kBytesPerSample, pcm[last - 1][j]);
  }
}

}  // namespace kelto
