// S/PDIF pass-through: each coded frame becomes one IEC 61937 data burst, which the output carries
// as 16-bit stereo PCM at 48 kHz for a receiver to decode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/spdif/eac3_to_ac3_converter.h"
#include "stream/audio_au_dec.h"

namespace kelto {

// IEC 61937-1 burst preamble.
inline constexpr uint16_t kBurstPa = 0xF872;
inline constexpr uint16_t kBurstPb = 0x4E1F;
inline constexpr uint32_t kBurstPreambleBytes = 8;

// IEC 61937 data types.
enum BurstType : uint8_t {
  kBurstNull = 0,
  kBurstAc3 = 1,
  kBurstDtsTypeI = 11,    // 512 samples
  kBurstDtsTypeII = 12,   // 1024
  kBurstDtsTypeIII = 13,  // 2048
};

// What the packers need of an AU's frame beyond its bytes. They know IEC 61937 and nothing of the
// formats' headers: the chain that pairs a packer with its format's assembler hands it a reader
// of the AUs that the assembler makes. A reader is false for an AU it cannot read.
struct Ac3BurstFrame {
  bool isEac3;  // to be converted into AC-3 first
  Ac3Layout layout;
};
struct DtsBurstFrame {
  uint32_t coreBytes;  // what goes out: the core alone, without the extension substreams
  uint32_t samples;    // of the core, which give the burst's type and period
};
using Ac3BurstReader = bool (*)(const AUBase& au, Ac3BurstFrame* out);
using DtsBurstReader = bool (*)(ConstBytes frame, const AUBase& au, DtsBurstFrame* out);

// The burst packer. The preamble and every payload word go out little-endian, as the output's PCM
// samples do.
class SPDIFDecoder : public AudioAUDec {
 public:
  void Reset() override {}

  // Writes one burst of the payload and zeros up to the burst period; false when the output or
  // the period cannot hold it.
  bool Decode(const uint8_t* payload, uint32_t bytes, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;

  // Pc in stream order: 0, then the data type.
  virtual std::array<uint8_t, 2> GetBurstInfo() const = 0;
  virtual uint32_t GetBurstPeriod() const = 0;

 protected:
  bool swap_payload_ = true;  // the payload is in stream order: big-endian words
};

// AC-3 frames as they are; E-AC-3 frames converted into AC-3 first.
class SPDIFAC3Decoder final : public SPDIFDecoder {
 public:
  static constexpr uint32_t kFrameSamples = 1536;  // of an AC-3 frame (ATSC A/52)
  static constexpr uint32_t kPeriod = kFrameSamples * 4;
  static constexpr size_t kConversionBytes = 8192;

  explicit SPDIFAC3Decoder(Ac3BurstReader read) : read_(read) {}

  void Reset() override;
  bool Decode(const uint8_t* frame, uint32_t bytes, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  // The last of a converted programme, which the AC-3 encoder holds back.
  bool HoldsRemainder() override;
  bool DecodeRemainder(uint8_t* out, uint32_t* out_length) override;
  std::array<uint8_t, 2> GetBurstInfo() const override { return {0, kBurstAc3}; }
  uint32_t GetBurstPeriod() const override { return kPeriod; }

 private:
  const Ac3BurstReader read_;
  std::unique_ptr<EAC3ToAC3Converter> converter_;
  std::vector<uint8_t> conversion_;
  uint32_t sample_rate_ = 0;  // of the converted stream
  int64_t group_start_ = 0;   // of the first AU in the AC-3 frame being gathered
  int64_t group_end_ = 0;     // of the last AU converted
};

// The core of each DTS frame; the extension substreams do not go out.
class DTSSPDIFAudioDecoder final : public SPDIFDecoder {
 public:
  explicit DTSSPDIFAudioDecoder(DtsBurstReader read) : read_(read) {}

  bool Decode(const uint8_t* frame, uint32_t bytes, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  std::array<uint8_t, 2> GetBurstInfo() const override;
  uint32_t GetBurstPeriod() const override { return burst_samples_ * 4; }

 private:
  const DtsBurstReader read_;
  uint32_t burst_samples_ = 0;  // of the last core
};

}  // namespace kelto
