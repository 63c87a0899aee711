// Linear PCM in access units of a sixtieth of a second. There are no frames to find: the stream's
// layout comes from the media type, and an AU closes early where a packet brings a time stamp or
// another flag, so that every packet time stamp falls on an AU boundary.
#pragma once

#include <cstdint>

#include "stream/audio_au_assembler.h"

namespace kelto {

// How the samples of an LPCM stream lie in its bytes.
enum class LpcmPacking {
  // DVD-Video LPCM: 20- and 24-bit samples come in groups of two sample frames, the top 16 bits of
  // every sample first and their low bits after them, so 20 bits take 2.5 bytes a sample.
  kDvdGroups,
  // Plain and Blu-ray PCM: each sample in whole bytes.
  kWholeBytes,
};

// The least run of bytes that can be cut from an LPCM stream, and what an AU holds.
struct LpcmLayout {
  uint32_t unitBytes = 0;  // a sample frame, or a DVD group; 0 when the layout is unusable
  uint32_t framesPerUnit = 0;
  uint32_t auBytes = 0;

  static LpcmLayout Of(LpcmPacking packing, uint32_t channels, uint32_t sample_rate,
                       uint32_t bits_per_sample);
  bool Usable() const { return unitBytes != 0; }
  uint32_t FramesIn(size_t bytes) const {
    return static_cast<uint32_t>(bytes / unitBytes * framesPerUnit);
  }
};

class LPCMAUAssembler : public AudioAUAssembler {
 public:
  static constexpr uint32_t kAUsPerSecond = 60;

  LPCMAUAssembler(uint32_t channels, uint32_t sample_rate, uint32_t bits_per_sample,
                  uint32_t channel_mask, LpcmPacking packing = LpcmPacking::kDvdGroups);

  // Takes AsmProp_SampleRate, AsmProp_BitsPerSample and AsmProp_Channels (0 changes nothing);
  // they apply from the next restart on.
  void SetProperty(AssemblerProperty id, uintptr_t value) override;

  const LpcmLayout& Layout() const { return layout_; }

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes) override { return 0; }
  Scan ScanForFrame(ConstBytes bytes, bool data_ends) override;
  bool DetectFormat() override;
  bool AcceptContinuation(const StreamingProps& packet) override;
  void Reset() override;
  int64_t ComputeDuration() const override;

  // For a stream whose frames bring headers of their own: framed as a coded format's frames are.
  Scan ScanCodedFrame(ConstBytes bytes, bool data_ends) {
    return AudioAUAssembler::ScanForFrame(bytes, data_ends);
  }
  bool AcceptCodedContinuation(const StreamingProps& packet) {
    return AudioAUAssembler::AcceptContinuation(packet);
  }
  int64_t CodedFrameDuration() const { return AudioAUAssembler::ComputeDuration(); }

 private:
  void RecomputeLayout();

  const LpcmPacking packing_;
  AudioFormatRecord stream_;
  LpcmLayout layout_;
  uint32_t frames_ = 0;  // in the AU just scanned
};

}  // namespace kelto
