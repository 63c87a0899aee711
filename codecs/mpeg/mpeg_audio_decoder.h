// Decodes MPEG-1 Layer II frames (ISO/IEC 11172-3 clause 2.4.3.3) into interleaved 16-bit PCM.
// Layer I and Layer III frames are accepted and give nothing; MPEG-2 and MPEG-2.5 frames are
// refused. A two-channel stream can also be played as its left or its right channel on both
// outputs.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/mpeg/frame_bit_reader.h"
#include "codecs/mpeg/layer2_tables.h"
#include "codecs/mpeg/mpa_frame_header.h"
#include "codecs/mpeg/polyphase_synthesis.h"
#include "stream/audio_au_dec.h"

namespace kelto {

// The DecProp_VCDChannel values.
enum class VcdChannel : uint32_t { kBoth = 0, kLeft = 1, kRight = 2 };

class MPEGAudioDecoder final : public AudioAUDec {
 public:
  static constexpr uint32_t kMaxFrameBytes = 4096;
  static constexpr uint32_t kSamplesPerFrame = 1152;

  MPEGAudioDecoder();

  void Reset() override;
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  void SetProperty(uint32_t id, uint32_t value) override;

 private:
  static constexpr uint32_t kChannels = PolyphaseSynthesis::kChannels;
  static constexpr uint32_t kParts = 3;  // of a frame, each with its own scale factors
  static constexpr uint32_t kRows = 3;   // of 32 subband samples in a granule
  static constexpr uint32_t kFrameRows = 36;
  static constexpr uint32_t kRowGroups = kFrameRows / kMatrixRows;

  // How a subband's codes are read in this frame, and what they are worth:
  // sample = (code - middle) x factor[part].
  struct Dequantiser {
    const uint32_t* ungrouped;  // for a class whose three samples share a code
    uint32_t bits;              // of one code
    int32_t middle;
    float factor[kParts];
  };

  // The header's own checks, and the frame's length in bits.
  static bool Accept(const MpaFrameHeader& header, uint32_t* frame_bits);

  bool ReadAllocation(const MpaFrameHeader& header);
  void ReadScaleFactors();
  void ReadGranule(uint32_t granule);
  void PrepareDequantisation();
  void ReadSamples(const Dequantiser& d, uint32_t* codes);
  void ClearUnusedSubbands();
  void SynthesizeFrame(uint8_t* out);
  void WriteRow(const int16_t (*pcm)[kSynthesisSubbands], uint32_t first, uint32_t last,
                uint8_t* out) const;

  FrameBitReader<kMaxFrameBytes> bits_;
  PolyphaseSynthesis synthesis_;
  VcdChannel selection_ = VcdChannel::kBoth;

  // The frame being decoded.
  uint32_t channels_ = 0;
  uint32_t subband_limit_ = 0;
  uint32_t bound_ = 0;  // of the subbands coded per channel; above it, joint stereo shares codes
  const Layer2AllocationTable* table_ = nullptr;
  uint8_t class_[kChannels][kSubbands] = {};
  uint8_t scfsi_[kChannels][kSubbands] = {};
  uint8_t scale_index_[kChannels][kSubbands][kParts] = {};

  Dequantiser dequantiser_[kChannels][kSubbands] = {};
  // The frame's subband samples, four rows side by side for the matrixing: row r of subband sb is
  // samples_[ch][r / 4][sb][r % 4].
  alignas(16) float samples_[kChannels][kRowGroups][kSubbands][kMatrixRows] = {};
};

}  // namespace kelto
