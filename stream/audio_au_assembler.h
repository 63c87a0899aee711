#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/au_base_assembler.h"
#include "stream/stream_desc.h"
#include "support/audio_format.h"

namespace kelto {

// What a format's parser makes of the bytes at one position.
struct FrameHeader {
  enum Kind {
    kInvalid,    // no frame begins here
    kTruncated,  // cannot tell yet; `bytes`, if known, is how many it takes
    kFrame,      // a frame of `bytes` in `format`, whose block is the frame's own length
    kAuxiliary,  // a frame of `bytes` that goes with the one before it, and takes no time itself
  };

  Kind kind = kInvalid;
  size_t bytes = 0;
  AudioFormatRecord format = {};
};

// Frames a stream in which each frame begins with a sync word and a header. A stream is recognised,
// and a new format after damage is believed, only when two headers in a row agree. Each AU gets its
// time from the packets or from the AU before it, and the first AU of each format a media type.
class AudioAUAssembler : public AUBaseAssembler {
 public:
  void Flush(int64_t time) override;
  void SetProperty(AssemblerProperty id, uintptr_t value) override;

  // The media type for a description; empty when it has none.
  static CountedPtr<MediaProperties> BuildMediaProps(const AUDIO_STREAM_DESC& description);

 protected:
  // A header that claims a longer frame, or asks to see more, is not believed.
  static constexpr size_t kMaxFrameBytes = size_t{256} * 1024;

  AudioAUAssembler(AudioFormatCode code, uint8_t sync_byte, size_t au_size);

  // Reads the header at the start of `bytes`, which need not hold the whole frame. With `data_ends`
  // nothing follows them. The last call before CreateAU is always the one for that AU's frame.
  virtual FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) = 0;

  // The offset of the first place where a frame may begin, counting one that is too near the end
  // to tell; the size of `bytes` when there is none.
  virtual size_t FindSync(ConstBytes bytes) { return FindSyncByte(bytes); }
  size_t FindSyncByte(ConstBytes bytes) const;

  // A format whose AUs carry more than an AUBase wraps them here.
  virtual CountedPtr<AUBase> CreateAU(AUBase au);

  // For formats without headers: the frame at the head is this one.
  Scan AcceptFrame(const FrameHeader& header);

  // The next AU carries a media type, whatever its format.
  void AnnounceFormat() { format_ = {}; }

  Scan ScanForFrame(ConstBytes bytes, bool data_ends) override;
  CountedPtr<AUBase> DeliverAU(CountedPtr<BufferContainer> frame) override;
  bool DetectFormat() override;
  void Reset() override;

  // The start of the AU whose packet is stamped `time_stamp`.
  virtual int64_t StartFromTimeStamp(int64_t time_stamp) const { return time_stamp; }

  // The time that the frame just scanned takes.
  virtual int64_t ComputeDuration() const;

 private:
  FrameHeader ReadHeader(ConstBytes bytes, bool data_ends);
  Scan ConfirmByNextHeader(const FrameHeader& header, ConstBytes bytes, bool data_ends);
  Scan SkipFalseSync();
  bool AdoptFormat(const AudioFormatRecord& format);

  const AudioFormatCode format_code_;
  const uint8_t sync_byte_;
  bool need_sync_ = true;
  bool redetect_on_flush_ = false;
  FrameHeader frame_;         // the one at the head
  AudioFormatRecord format_;  // as announced last
  int64_t running_time_ = 0;
};

}  // namespace kelto
