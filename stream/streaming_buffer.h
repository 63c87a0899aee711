// Timed packets, which go into an assembler, and the access units that come out.
#pragma once

#include <cstdint>
#include <utility>

#include "stream/buffer_container.h"
#include "stream/counted_ptr.h"
#include "stream/media_properties.h"
#include "support/audio_format.h"

namespace kelto {

struct StreamingProps {
  int64_t start = 0;
  int64_t stop = 0;  // of an access unit: its duration
  bool timeValid = false;
  bool discontinuity = false;
  bool timeDiscontinuity = false;
  bool mediaTypeChanged = false;
  CountedPtr<MediaProperties> mediaProps = nullptr;

  bool HasFlags() const {
    return timeValid || discontinuity || timeDiscontinuity || mediaTypeChanged;
  }

  // The media type that applies from here on, if one was attached.
  const CountedPtr<MediaProperties>& GetMediaProps() const { return mediaProps; }
  void SetMediaProps(CountedPtr<MediaProperties> props) {
    mediaProps = std::move(props);
    mediaTypeChanged = true;
  }
};

class StreamingBuffer : public StreamingProps {
 public:
  StreamingBuffer(CountedPtr<BufferContainer> payload, StreamingProps props)
      : StreamingProps(std::move(props)), payload_(std::move(payload)) {}
  StreamingBuffer(StreamingBuffer&&) = default;
  virtual ~StreamingBuffer() = default;

  // The payload's unread bytes; none without a payload.
  ConstBytes GetData() const { return payload_ ? payload_->Unread() : ConstBytes(); }

  const CountedPtr<BufferContainer>& Payload() const { return payload_; }

 private:
  CountedPtr<BufferContainer> payload_;
};

// One coded frame, or one block of PCM.
class AUBase : public StreamingBuffer {
 public:
  AUBase(CountedPtr<BufferContainer> payload, StreamingProps props, const AudioFormatRecord& format)
      : StreamingBuffer(std::move(payload), std::move(props)), format_(format) {}

  int64_t Duration() const { return stop; }

  // The stream's format at this access unit; its block is the longest frame to reckon with.
  const AudioFormatRecord& Format() const { return format_; }

 private:
  AudioFormatRecord format_;
};

// An access unit that brings its parsed frame header along.
template <class FrameInfo>
class ParsedAU : public AUBase {
 public:
  ParsedAU(AUBase au, const FrameInfo& info) : AUBase(std::move(au)), info_(info) {}
  const FrameInfo& GetFrameInfo() const { return info_; }

 private:
  FrameInfo info_;
};

}  // namespace kelto
