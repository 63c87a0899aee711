/*
 * Reads frame headers for the base assembler and decides which assembled frames leave and when.
 * ParseHeader leaves its record in parsed_, which CreateAU passes to the new AU, so an AU has to
 * be made before another header is parsed. GetNextAU then filters on that record, and
 * has_substreams_, set while parsing, switches it from handing frames out at once to holding one
 * back in pending_.
 */
#include "codecs/ac3/ac3_au_assembler.h"

#include <utility>

#include "support/channel_mask.h"

namespace kelto {

AC3AUAssembler::AC3AUAssembler(bool seven_channels)
    : AudioAUAssembler(AudioFormatCode::kAc3, 0x0B, kAUSize), seven_channels_(seven_channels) {}

FrameHeader AC3AUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  const uint32_t length = ParseAc3FrameHeader(bytes, &parsed_);
  if (length == 0) {
    // A sync word whose header runs past the bytes seen so far may still be a frame.
    if (!data_ends && bytes.size() < kAc3HeaderBytes && FindAc3Sync(bytes) == 0) {
      return {FrameHeader::kTruncated, kAc3HeaderBytes};
    }
    return {};
  }
  AC3FrameInfo& info = parsed_;
  if (info.isEac3 && (info.substreamid != 0 || info.strmtyp == kEac3Dependent)) {
    has_substreams_ = true;
  }
  // The test needs the full-bandwidth count, so the LFE is added only afterwards: a 3/2 stream
  // with LFE goes from 5 to 7 to 8 channels. The AU carries these changed values too.
  const bool surround_pair = (info.channelMask & kBackPair) == kBackPair;
  if (seven_channels_ && !info.isEac3 && info.channels == 5 && surround_pair) {
    info.channels = 7;
    info.channelMask |= kSidePair;
  }
  if (info.lfeon) {
    ++info.channels;
    info.channelMask |= kSpeakerLfe;
  }
  if (info.IsSubstream()) return {FrameHeader::kAuxiliary, length};
  return {
      FrameHeader::kFrame,
      length,
      {info.channels, info.sampleRate, info.bitsPerSample, info.samplesPerFrame, info.channelMask}};
}

CountedPtr<AUBase> AC3AUAssembler::CreateAU(AUBase au) {
  return MakeCounted<AC3AU>(std::move(au), parsed_);
}

CountedPtr<AUBase> AC3AUAssembler::GetNextAU() {
  while (CountedPtr<AUBase> au = AudioAUAssembler::GetNextAU()) {
    CountedPtr<AC3AU> frame = au.As<AC3AU>();
    if (!frame) continue;
    const AC3FrameInfo& info = frame->GetFrameInfo();
    if (!info.IsSubstream()) {
      if (!has_substreams_) return au;
      // The new frame takes the place of the held one, which goes out; when none was held, the
      // loop reads on.
      if (CountedPtr<AC3AU> previous = std::exchange(pending_, frame)) return previous;
    } else if (info.substreamid == 0 && pending_) {
      pending_->dependent = frame;
    }
  }
  if (EndOfStream() && pending_) return std::exchange(pending_, nullptr);
  return nullptr;
}

void AC3AUAssembler::Flush(int64_t time) {
  MutexBaseLock hold(lock_);
  pending_ = nullptr;
  AudioAUAssembler::Flush(time);
}

void AC3AUAssembler::Restart(int64_t time) {
  MutexBaseLock hold(lock_);
  has_substreams_ = false;
  AudioAUAssembler::Restart(time);
}

void AC3AUAssembler::Reset() {
  pending_ = nullptr;
  AudioAUAssembler::Reset();
}

}  // namespace kelto
