#include "stream/lpcm_au_assembler.h"

#include <algorithm>

#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr size_t kMinAUBufferBytes = 4096;
// No stream has AUs longer than this: eight channels of 32 bits at 384 kHz fill 204 800 bytes in a
// sixtieth of a second. A layout past it is none, whatever its media type claims.
constexpr uint64_t kMaxAUBytes = uint64_t{1} << 20;

// A mask that names as many speakers as there are channels: the stream's own, or the first ones.
uint32_t MaskForChannels(uint32_t channels, uint32_t mask) {
  if (ChannelMaskBitCount(mask) == channels) return mask;
  if (channels == 1) return kLayoutMono;
  return channels < 32 ? (1u << channels) - 1 : ~0u;
}

}  // namespace

LpcmLayout LpcmLayout::Of(LpcmPacking packing, uint32_t channels, uint32_t sample_rate,
                          uint32_t bits_per_sample) {
  if (channels == 0 || sample_rate == 0 || bits_per_sample == 0) return {};
  // In 64 bits, so that no layout a media type can claim wraps round to a small one.
  uint64_t unit_bytes = (uint64_t{bits_per_sample} + 7) / 8 * channels;
  uint32_t frames_per_unit = 1;
  if (packing == LpcmPacking::kDvdGroups && bits_per_sample <= 16) {
    unit_bytes = uint64_t{2} * channels;
  } else if (packing == LpcmPacking::kDvdGroups && bits_per_sample <= 24) {
    // Two frames of 16-bit words, then 4 or 8 low bits of each of their samples.
    frames_per_unit = 2;
    unit_bytes = uint64_t{channels} * (bits_per_sample <= 20 ? 5 : 6);
  }
  const uint64_t units =
      std::max(1u, sample_rate / LPCMAUAssembler::kAUsPerSecond / frames_per_unit);
  const uint64_t au_bytes = units * unit_bytes;
  if (au_bytes > kMaxAUBytes) return {};
  return {.unitBytes = static_cast<uint32_t>(unit_bytes),
          .framesPerUnit = frames_per_unit,
          .auBytes = static_cast<uint32_t>(au_bytes)};
}

LPCMAUAssembler::LPCMAUAssembler(uint32_t channels, uint32_t sample_rate, uint32_t bits_per_sample,
                                 uint32_t channel_mask, LpcmPacking packing)
    : AudioAUAssembler(AudioFormatCode::kDvdLpcm, 0, kMinAUBufferBytes),
      packing_(packing),
      stream_{.channels = channels,
              .sampleRate = sample_rate,
              .bitsPerSample = bits_per_sample,
              .channelMask = channel_mask} {
  RecomputeLayout();
}

// The stream is known from its media type, so detection only takes its layout.
bool LPCMAUAssembler::DetectFormat() {
  RecomputeLayout();
  AnnounceFormat();
  ResizeAUBuffers(std::max<size_t>(layout_.auBytes, kMinAUBufferBytes));
  return true;
}

void LPCMAUAssembler::SetProperty(AssemblerProperty id, uintptr_t value) {
  AudioAUAssembler::SetProperty(id, value);
  if (value == 0) return;
  const auto number = static_cast<uint32_t>(value);
  switch (id) {
    case AsmProp_SampleRate:
      stream_.sampleRate = number;
      break;
    case AsmProp_BitsPerSample:
      stream_.bitsPerSample = number;
      break;
    case AsmProp_Channels:
      stream_.channels = number;
      stream_.channelMask = 0;  // the new count's own
      break;
    default:
      return;
  }
  RecomputeLayout();
}

// A mask whose speakers are not as many as the channels is replaced: the bytes hold as many
// samples a frame as the channel count says, and playing them as fewer would change the pitch.
void LPCMAUAssembler::RecomputeLayout() {
  stream_.channelMask = MaskForChannels(stream_.channels, stream_.channelMask);
  layout_ = LpcmLayout::Of(packing_, stream_.channels, stream_.sampleRate, stream_.bitsPerSample);
  stream_.samplesPerBlock = layout_.Usable() ? layout_.FramesIn(layout_.auBytes) : 0;
}

FrameHeader LPCMAUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  if (!layout_.Usable()) return {};
  size_t size = layout_.auBytes;
  if (bytes.size() < size) {
    if (!data_ends) return {.kind = FrameHeader::kTruncated, .bytes = size};
    size = bytes.size() / layout_.unitBytes * layout_.unitBytes;
    if (size == 0) return {.kind = FrameHeader::kTruncated, .bytes = layout_.unitBytes};
  }
  return {.kind = FrameHeader::kFrame, .bytes = size, .format = stream_};
}

// A full AU, or where the data ends (a flagged packet, or the end of the stream) the whole units
// held: what is left of a unit goes on into the next AU.
AUBaseAssembler::Scan LPCMAUAssembler::ScanForFrame(ConstBytes bytes, bool data_ends) {
  if (!layout_.Usable()) return {Scan::kSkip, bytes.size()};
  const FrameHeader header = ParseHeader(bytes, data_ends);
  if (header.kind != FrameHeader::kFrame) return {Scan::kNeed, header.bytes};
  frames_ = layout_.FramesIn(header.bytes);
  return AcceptFrame(header);
}

// A packet with any flag begins an AU of its own.
bool LPCMAUAssembler::AcceptContinuation(const StreamingProps& packet) {
  return AudioAUAssembler::AcceptContinuation(packet) && !packet.HasFlags();
}

// What a discontinuity drops is less than a unit, and takes no time.
void LPCMAUAssembler::Reset() {
  frames_ = 0;
  AudioAUAssembler::Reset();
}

int64_t LPCMAUAssembler::ComputeDuration() const {
  return stream_.sampleRate ? FramesToTime(frames_, stream_.sampleRate) : 0;
}

}  // namespace kelto
