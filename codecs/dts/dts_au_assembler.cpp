#include "codecs/dts/dts_au_assembler.h"

#include <cstring>
#include <utility>

#include "support/channel_mask.h"

namespace kelto {
namespace {

// Enough to see the next frame's core sync, or another extension substream's.
constexpr size_t kLookAhead = 16;
constexpr size_t kMoreHeader = 1024;
constexpr uint8_t kSyncByte = 0x7F;
// A normal frame: FTYPE 1 and SHORT 31 fill the top six bits of the fifth byte.
constexpr uint8_t kNormalFrameBits = 0xFC;

}  // namespace

DTSAUAssembler::DTSAUAssembler(bool keep_extension_channels)
    : AudioAUAssembler(AudioFormatCode::kDts, kSyncByte, kAUSize),
      keep_extension_channels_(keep_extension_channels) {}

size_t DTSAUAssembler::FindSync(ConstBytes bytes) {
  for (size_t at = FindSyncByte(bytes); at < bytes.size();
       at += 1 + FindSyncByte(bytes.subspan(at + 1))) {
    if (bytes.size() - at < 5) return at;  // too near the end to tell
    const uint8_t* p = &bytes[at];
    if (p[1] == 0xFE && p[2] == 0x80 && p[3] == 0x01 &&
        (p[4] & kNormalFrameBits) == kNormalFrameBits) {
      return at;
    }
  }
  return bytes.size();
}

FrameHeader DTSAUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  // Every frame is read afresh: a field that one frame lacks must not come from the one before.
  std::memset(&parsed_, 0, sizeof parsed_);
  const int32_t length = ParseDtsFrame(bytes, &parsed_);
  if (length < 0) return {};
  if (length == 0) {
    if (data_ends) return {};
    return {FrameHeader::kTruncated, bytes.size() + kMoreHeader};
  }
  const auto frame_bytes = static_cast<size_t>(length);
  if (!data_ends && bytes.size() < frame_bytes + kLookAhead) {
    return {FrameHeader::kTruncated, frame_bytes + kLookAhead};
  }

  DTSFrameInfo& info = parsed_;
  if (info.xchChannels != 0 && !keep_extension_channels_) {
    info.channels -= info.xchChannels;
    info.channelMask &= ~(info.xchChannels == 1 ? kSpeakerBackCentre : kSidePair);
  }
  AudioFormatRecord format{
      info.channels, info.extSampleRate ? info.extSampleRate : info.sampleRate, info.bitsPerSample,
      info.extSamplesPerFrame ? info.extSamplesPerFrame : info.samplesPerFrame, info.channelMask};
  // Dual mono names no speakers of its own: it plays as a pair.
  if (format.channelMask == kDtsDualMonoMask) format.channelMask = kLayoutStereo;
  if (info.lfeFactor != 0 && !(format.channelMask & kSpeakerLfe)) {
    format.channelMask |= kSpeakerLfe;
    ++format.channels;
  }
  return {FrameHeader::kFrame, frame_bytes, format};
}

CountedPtr<AUBase> DTSAUAssembler::CreateAU(AUBase au) {
  return MakeCounted<DTSAU>(std::move(au), parsed_);
}

}  // namespace kelto
