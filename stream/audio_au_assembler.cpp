/*
 * Cuts a byte stream into frames at sync words and turns them into AUs with times and, when the
 * format changes, a media type. ScanForFrame leaves the accepted header in frame_, which DeliverAU
 * and ComputeDuration then read, so a frame has to be delivered before another is accepted. While
 * need_sync_ is set, headers are doubted; otherwise a frame is expected right behind the last.
 * running_time_ carries the end of one AU to the start of the next.
 */
#include "stream/audio_au_assembler.h"

#include <cstring>
#include <utility>

#include "stream/media_type_manager.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

bool IsPlayable(const AudioFormatRecord& format) {
  return format.channels && format.sampleRate && format.bitsPerSample && format.samplesPerBlock;
}

}  // namespace

AudioAUAssembler::AudioAUAssembler(AudioFormatCode code, uint8_t sync_byte, size_t au_size)
    : AUBaseAssembler(/*queue_limit=*/0, au_size), format_code_(code), sync_byte_(sync_byte) {}

void AudioAUAssembler::Flush(int64_t time) {
  MutexBaseLock hold(lock_);
  running_time_ = time;
  need_sync_ = true;
  AUBaseAssembler::Flush(0);
  // Without this, format_ still holds, and the search ends at the first header with the same rate
  // and channels.
  if (redetect_on_flush_) ForgetFormat();
}

void AudioAUAssembler::SetProperty(AssemblerProperty id, uintptr_t value) {
  if (id == AsmProp_RedetectOnFlush) redetect_on_flush_ = value != 0;
  AUBaseAssembler::SetProperty(id, value);
}

// The AU that was dropped still takes its time.
void AudioAUAssembler::Reset() {
  running_time_ = AddTimes(running_time_, ComputeDuration());
  need_sync_ = true;
  AUBaseAssembler::Reset();
}

size_t AudioAUAssembler::FindSyncByte(ConstBytes bytes) const {
  const void* found = bytes.empty() ? nullptr : std::memchr(bytes.data(), sync_byte_, bytes.size());
  return found ? static_cast<const uint8_t*>(found) - bytes.data() : bytes.size();
}

// The bytes before the first pair of agreeing headers are dropped as the search passes them.
bool AudioAUAssembler::DetectFormat() {
  // Clearing format_ first means that no playable header can match it, so the search needs two
  // agreeing headers.
  AnnounceFormat();
  return FindFrame().has_value();
}

AUBaseAssembler::Scan AudioAUAssembler::ScanForFrame(ConstBytes bytes, bool data_ends) {
  if (need_sync_) {
    // With no candidate the offset is the size of the bytes, and all of them are dropped.
    if (const size_t offset = FindSync(bytes); offset > 0) return {Scan::kSkip, offset};
  }
  const FrameHeader header = ReadHeader(bytes, data_ends);
  if (header.kind == FrameHeader::kInvalid) return SkipFalseSync();
  if (header.kind == FrameHeader::kTruncated || header.bytes > bytes.size()) {
    return {Scan::kNeed, header.bytes};
  }

  // Only a search can land on a sync word inside a frame's data.
  if (!need_sync_) return AcceptFrame(header);
  // An auxiliary frame belongs to the one before it, which a search has not seen, so framing
  // cannot start here.
  if (header.kind == FrameHeader::kAuxiliary) return SkipFalseSync();
  if (header.format.sampleRate == format_.sampleRate &&
      header.format.channels == format_.channels) {
    return AcceptFrame(header);
  }
  return ConfirmByNextHeader(header, bytes, data_ends);
}

FrameHeader AudioAUAssembler::ReadHeader(ConstBytes bytes, bool data_ends) {
  FrameHeader header = ParseHeader(bytes, data_ends);
  // An overlong claim would keep the scan waiting for bytes, and a frame of no length would not
  // move the stream on. Only a truncated header may leave its length at 0, for unknown.
  if (header.bytes > kMaxFrameBytes || (header.bytes == 0 && header.kind != header.kTruncated)) {
    return {};
  }
  if (header.kind != FrameHeader::kFrame) return header;
  if (!IsPlayable(header.format)) return {};
  if (header.format.channelMask == 0) {
    header.format.channelMask = header.format.channels == 1 ? kLayoutMono : kLayoutStereo;
  }
  return header;
}

AUBaseAssembler::Scan AudioAUAssembler::ConfirmByNextHeader(const FrameHeader& header,
                                                            ConstBytes bytes, bool data_ends) {
  const ConstBytes rest = bytes.subspan(header.bytes);
  const FrameHeader next =
      rest.empty() ? FrameHeader{FrameHeader::kTruncated} : ReadHeader(rest, data_ends);
  // The second frame need not be whole, only its header: a frame of 400 bytes followed by a header
  // that takes 7 asks for 407.
  if (next.kind == FrameHeader::kTruncated) return {Scan::kNeed, header.bytes + next.bytes};

  const bool agrees =
      next.kind == FrameHeader::kAuxiliary ||
      (next.kind == FrameHeader::kFrame && next.format.SameSampling(header.format) &&
       next.format.samplesPerBlock == header.format.samplesPerBlock);
  if (!agrees) return SkipFalseSync();
  ParseHeader(bytes, data_ends);  // the parser's own record is to describe this frame again
  return AcceptFrame(header);
}

AUBaseAssembler::Scan AudioAUAssembler::AcceptFrame(const FrameHeader& header) {
  frame_ = header;
  need_sync_ = false;
  return {Scan::kFrame, header.bytes};
}

AUBaseAssembler::Scan AudioAUAssembler::SkipFalseSync() {
  need_sync_ = true;
  // Only one byte goes, because the true frame may begin anywhere after the false sync word, even
  // inside the length it claimed.
  return {Scan::kSkip, 1};
}

CountedPtr<AUBase> AudioAUAssembler::DeliverAU(CountedPtr<BufferContainer> frame) {
  if (frame_.kind == FrameHeader::kAuxiliary) {
    // No packet properties are taken here, so a waiting time stamp and flags stay for the next
    // frame that takes time.
    return CreateAU({std::move(frame), {.start = running_time_, .timeValid = true}, format_});
  }

  StreamingProps props = TakePacketProps();
  props.start = props.timeValid ? StartFromTimeStamp(props.start) : running_time_;
  // The stop is a length, not an end time: 1536 samples at 48000 Hz give 32 ms, so an AU starting
  // at 100 ms moves running_time_ to 132 ms.
  props.stop = ComputeDuration();
  props.timeValid = true;
  running_time_ = AddTimes(props.start, props.stop);

  // A media type that came with a packet wins over the announcement.
  if (AdoptFormat(frame_.format) && !props.mediaTypeChanged) {
    // AdoptFormat has already updated format_, so the type describes this frame. If none can be
    // built, the AU goes out without one.
    if (auto type = BuildMediaProps({format_code_, format_})) props.SetMediaProps(std::move(type));
  }
  return CreateAU({std::move(frame), std::move(props), format_});
}

// True when the format needs announcing. A shorter frame does not: it fits the buffers as they are.
bool AudioAUAssembler::AdoptFormat(const AudioFormatRecord& format) {
  if (format.SameSampling(format_) && format.channelMask == format_.channelMask &&
      format.samplesPerBlock <= format_.samplesPerBlock) {
    return false;
  }
  format_ = format;
  return true;
}

int64_t AudioAUAssembler::ComputeDuration() const {
  // The frame's own block counts, as format_ may keep a longer one: 512 samples after an announced
  // 1536 still last a third as long. An auxiliary frame has no format of its own, hence format_.
  const AudioFormatRecord& format = frame_.kind == FrameHeader::kFrame ? frame_.format : format_;
  return format.sampleRate ? FramesToTime(format.samplesPerBlock, format.sampleRate) : 0;
}

// Overrides can add what ParseHeader recorded last, as BDLPCMAUAssembler does with parsed_.
CountedPtr<AUBase> AudioAUAssembler::CreateAU(AUBase au) {
  return MakeCounted<AUBase>(std::move(au));
}

CountedPtr<MediaProperties> AudioAUAssembler::BuildMediaProps(
    const AUDIO_STREAM_DESC& description) {
  DShowAudioMediaTypeManager manager;
  if (!manager.BuildMediaType(description)) return nullptr;
  return MakeCounted<DShowMediaProps>(manager.MediaType());
}

}  // namespace kelto
