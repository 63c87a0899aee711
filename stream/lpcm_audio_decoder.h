// The decoders of the PCM family: their samples need only a change of byte order and layout to
// become the little-endian interleaved PCM of the output.
#pragma once

#include <cstdint>

#include "stream/audio_au_dec.h"

namespace kelto {

// What the filter hands to Init: the input's layout, and the output's.
struct LPCMFormat {
  uint32_t inBitsPerSample = 0;
  uint32_t inChannels = 0;
  uint32_t inSampleRate = 0;
  uint32_t outBitsPerSample = 0;
  uint32_t outChannels = 0;
  uint32_t outSampleRate = 0;
};

// DVD LPCM's 20-bit samples are decoded to their top 16 bits; the other widths keep theirs.
constexpr uint32_t DvdLpcmDecodedBits(uint32_t bits) { return bits > 16 && bits <= 20 ? 16 : bits; }

// Plain PCM (copied as it is) and DVD-Video LPCM: big-endian 16-bit samples, and 20- and 24-bit
// samples in groups of two sample frames, the top 16 bits of every sample first and then their low
// bits. 20-bit samples come out as their top 16 bits; the others keep their width.
//
// The layout is the AU's own when it names one, else that given to Init. Only whole samples, or
// whole groups, are converted and counted.
class LPCMAudioDecoder : public AudioAUDec {
 public:
  explicit LPCMAudioDecoder(bool raw_copy) : raw_copy_(raw_copy) {}

  // `format` is an LPCMFormat; `size` is not looked at.
  bool Init(const void* format, uint32_t size) override;

  // An AU larger than the output gives a buffer of silence of the output's size.
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;

  // The stream's format, but 16 bits for 20-bit DVD LPCM.
  bool NegotiateOutputFormat(const AudioFormatRecord& in, const AudioFormatRecord& requested,
                             AudioFormatRecord& out) override;

  // The width of the samples that a stream of `bits` decodes to.
  virtual uint32_t OutputBits(uint32_t bits) const;

  const LPCMFormat& Format() const { return format_; }

 protected:
  // The input's bits and channels for this AU.
  void InputLayout(const AUBase* au, uint32_t& bits, uint32_t& channels) const;
  static bool FillSilence(uint8_t* out, uint32_t out_length);

 private:
  uint32_t DecodeDvd(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t bits,
                     uint32_t channels) const;

  LPCMFormat format_;
  const bool raw_copy_;
};

// Blu-ray LPCM: big-endian samples in containers of 2, 3 or 4 bytes, each reversed. A frame that
// brings its header has its speakers put in the order of their mask, without its padding slot.
class BDLPCMAudioDecoder final : public LPCMAudioDecoder {
 public:
  BDLPCMAudioDecoder() : LPCMAudioDecoder(false) {}

  // A container of another width gives no PCM.
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  uint32_t OutputBits(uint32_t bits) const override { return bits; }
};

}  // namespace kelto
