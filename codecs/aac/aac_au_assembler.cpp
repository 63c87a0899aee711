#include "codecs/aac/aac_au_assembler.h"

#include <utility>

#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint8_t kSyncByte = 0xFF;
constexpr size_t kAUBufferBytes = 4096;
constexpr uint32_t kSamplesPerFrame = 1024;
constexpr uint32_t kPcmBits = 16;

}  // namespace

AACAUAssembler::AACAUAssembler()
    : AudioAUAssembler(AudioFormatCode::kAac, kSyncByte, kAUBufferBytes) {}

FrameHeader AACAUAssembler::ParseHeader(ConstBytes bytes, bool) {
  const FrameHeader header = ParseAacHeader(bytes, ProgramMask(), &parsed_);
  if (header.kind == FrameHeader::kFrame && parsed_.programConfig && !framed_mask_) {
    seen_mask_ = parsed_.channelMask;
  }
  return header;
}

// The header read last is this frame's.
CountedPtr<AUBase> AACAUAssembler::CreateAU(AUBase au) {
  if (parsed_.programConfig) framed_mask_ = parsed_.channelMask;
  return AudioAUAssembler::CreateAU(std::move(au));
}

size_t FindAdtsSync(ConstBytes bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != kSyncByte) continue;
    if (at + 1 == bytes.size() || (bytes[at + 1] & 0xF0) == 0xF0) return at;
  }
  return bytes.size();
}

// A header that the bytes end inside asks for as many as a header with a program configuration
// may take; the parser says when it has them.
FrameHeader ParseAacHeader(ConstBytes bytes, uint32_t program_mask, AdtsHeaderInfo* info) {
  const int32_t length = ParseAdtsHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
  if (length < 0) return {};
  if (length == 0) return {FrameHeader::kTruncated, bytes.size() + 1};
  if (info->channels == 0) {
    info->channelMask = program_mask;
    info->channels = ChannelMaskBitCount(program_mask);
  }
  FrameHeader frame{FrameHeader::kFrame, static_cast<size_t>(length)};
  frame.format.channels = info->channels;
  frame.format.sampleRate = info->sampleRate;
  frame.format.bitsPerSample = kPcmBits;
  frame.format.samplesPerBlock = kSamplesPerFrame;
  frame.format.channelMask = info->channelMask;
  return frame;
}

}  // namespace kelto
