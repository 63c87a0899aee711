/*
 * Turns big-endian PCM into little-endian interleaved samples. The DVD path swaps 16-bit words and
 * unpacks the two-frame groups of wider samples; the Blu-ray path reorders speakers when the AU
 * carries a frame header, and otherwise only reverses the bytes of each sample. On entry
 * out_length holds the room in the output, and a conversion replaces it with the bytes written. A
 * layout that cannot be converted gives false.
 */
#include "stream/lpcm_audio_decoder.h"

#include <algorithm>
#include <cstring>

#include "stream/bd_lpcm_au_assembler.h"
#include "support/byte_order.h"

namespace kelto {
namespace {

// A DVD group holds two sample frames: their top 16 bits, big-endian, frame by frame, and after
// them the low bits of the same samples, a byte each for 24 bits and a nibble each for 20.
uint32_t DvdGroupBytes(uint32_t bits, uint32_t channels) {
  // Stereo has four samples a group: 8 bytes of words, then 2 of nibbles or 4 of whole low bytes,
  // so 10 or 12.
  return bits <= 20 ? 5 * channels : 6 * channels;
}

// The group's words keep their order; the low nibbles are dropped.
void ConvertGroup20(const uint8_t* in, uint8_t* out, uint32_t channels) {
  // Two frames of 2-byte words make 4 bytes a channel, which stops the copy just short of the
  // nibbles.
  SwapBytes16Copy({in, 4 * size_t{channels}}, out);
}

void ConvertGroup24(const uint8_t* in, uint8_t* out, uint32_t channels) {
  const uint32_t samples = 2 * channels;
  // The low bytes start after all the words. In stereo that is byte 8, so sample 1 is read from
  // bytes 2, 3 and 9 and written as 9, 3, 2.
  const uint8_t* low = in + 2 * samples;
  for (uint32_t i = 0; i < samples; ++i, out += 3) {
    out[0] = low[i];
    out[1] = in[2 * i + 1];
    out[2] = in[2 * i];
  }
}

// The frame's samples after its header, each speaker's taken from its slot: the padding slot of
// an odd layout is dropped, and the speakers come out in the order of their mask.
template <uint32_t Width>
uint32_t ReorderFrame(const BdLpcmHeader& header, const uint8_t* in, uint32_t in_length,
                      uint8_t* out) {
  const uint32_t frame_bytes = header.FrameBytes();
  // A frame cut short at the end is left out. Width has to equal the header's ContainerBytes, or
  // the slots would be read at wrong offsets.
  const uint32_t frames = in_length / frame_bytes;
  uint8_t* at = out;
  for (uint32_t f = 0; f < frames; ++f, in += frame_bytes) {
    for (uint32_t c = 0; c < header.channels; ++c, at += Width) {
      const uint8_t* sample = in + header.slotOf[c] * Width;
      for (uint32_t b = 0; b < Width; ++b) at[b] = sample[Width - 1 - b];
    }
  }
  return static_cast<uint32_t>(at - out);
}

}  // namespace

bool LPCMAudioDecoder::Init(const void* format, uint32_t size) {
  if (format) std::memcpy(&format_, format, sizeof format_);
  return AudioAUDec::Init(format, size);
}

uint32_t LPCMAudioDecoder::OutputBits(uint32_t bits) const {
  return raw_copy_ ? bits : DvdLpcmDecodedBits(bits);
}

bool LPCMAudioDecoder::NegotiateOutputFormat(const AudioFormatRecord& in,
                                             const AudioFormatRecord& requested,
                                             AudioFormatRecord& out) {
  // The output format is filled in even when the answer is false, so the caller can see what would
  // be produced.
  out = in;
  out.bitsPerSample = OutputBits(in.bitsPerSample);
  return requested.SameSampling(out);
}

void LPCMAudioDecoder::InputLayout(const AUBase* au, uint32_t& bits, uint32_t& channels) const {
  bits = format_.inBitsPerSample;
  channels = format_.inChannels;
  // Bits and channels are taken from the AU as a pair or not at all, so a half-filled format never
  // mixes with the one from Init.
  if (au && au->Format().bitsPerSample != 0 && au->Format().channels != 0) {
    bits = au->Format().bitsPerSample;
    channels = au->Format().channels;
  }
}

bool LPCMAudioDecoder::FillSilence(uint8_t* out, uint32_t out_length) {
  std::memset(out, 0, out_length);
  return true;
}

bool LPCMAudioDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                              uint32_t* out_length, AUBase* au) {
  // Comparing with the input size is enough, since no conversion below grows the data: 20-bit
  // groups shrink from 5 bytes a channel to 4, and the rest keep their size. The length is left at
  // the full room, all of it silence.
  if (in_length > *out_length) return FillSilence(out, *out_length);
  if (raw_copy_) {
    if (in_length > 0) std::memcpy(out, in, in_length);
    *out_length = in_length;
    return true;
  }
  uint32_t bits = 0, channels = 0;
  InputLayout(au, bits, channels);
  // Groups are defined up to 24 bits only, and without channels the group size would be 0 and the
  // division by it would fail.
  if (bits == 0 || bits > 24 || channels == 0) return false;
  *out_length = DecodeDvd(in, in_length, out, bits, channels);
  return true;
}

uint32_t LPCMAudioDecoder::DecodeDvd(const uint8_t* in, uint32_t in_length, uint8_t* out,
                                     uint32_t bits, uint32_t channels) const {
  if (bits <= 16) {
    const uint32_t whole = in_length / 2 * 2;
    SwapBytes16Copy({in, whole}, out);
    return whole;
  }
  const uint32_t group = DvdGroupBytes(bits, channels);
  const uint32_t groups = in_length / group;
  // Input and output advance by different steps: a 20-bit stereo group reads 10 bytes and writes
  // 8.
  const uint32_t out_group = 2 * channels * BytesPerSample(OutputBits(bits));
  for (uint32_t g = 0; g < groups; ++g) {
    if (bits <= 20) {
      ConvertGroup20(in + g * group, out + g * out_group, channels);
    } else {
      ConvertGroup24(in + g * group, out + g * out_group, channels);
    }
  }
  return groups * out_group;
}

// A frame with its header gives fewer bytes than it holds: the header and any padding slot go.
bool BDLPCMAudioDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                                uint32_t* out_length, AUBase* au) {
  if (const auto* frame = dynamic_cast<const BDLPCMAU*>(au);
      frame && in_length >= BdLpcmHeader::kBytes) {
    const BdLpcmHeader& header = frame->GetFrameInfo();
    const uint8_t* samples = in + BdLpcmHeader::kBytes;
    // The AU may hold less than the header promises, or more; only bytes that are both present and
    // declared as samples are read.
    const uint32_t length = std::min(in_length - BdLpcmHeader::kBytes, header.payloadBytes);
    // The room is tested against the output, not the input, since the output is smaller. Three
    // channels at 16 bits use four slots: 960 bytes of samples are 120 frames of 8 bytes, and give
    // 720.
    const uint64_t needed =
        uint64_t{length / header.FrameBytes()} * header.channels * header.ContainerBytes();
    if (needed > *out_length) return FillSilence(out, *out_length);
    *out_length = header.ContainerBytes() == 2 ? ReorderFrame<2>(header, samples, length, out)
                                               : ReorderFrame<3>(header, samples, length, out);
    return true;
  }
  if (in_length > *out_length) return FillSilence(out, *out_length);
  uint32_t bits = 0, channels = 0;
  InputLayout(au, bits, channels);
  const uint32_t width = BytesPerSample(bits);
  // This also keeps a width of 0 from reaching the division below. Without a header the samples
  // stay in their coded order.
  if (width < 2 || width > 4) return false;
  const uint32_t whole = in_length / width * width;
  const ConstBytes source{in, whole};
  if (width == 2) SwapBytes16Copy(source, out);
  if (width == 3) SwapBytes24Copy(source, out);
  if (width == 4) SwapBytes32Copy(source, out);
  *out_length = whole;
  return true;
}

}  // namespace kelto
