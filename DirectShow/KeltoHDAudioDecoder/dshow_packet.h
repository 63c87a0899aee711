// Media samples as timed packets for the assemblers, without copying their bytes. A DShowBuffer
// looks into a sample's memory and holds the sample until its last view is gone, so an access
// unit cut from a packet keeps the sample alive; a DShowPacket takes the sample's time stamp and
// flags.
#pragma once

#include <cstdint>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "platform/win32.h"
#include "stream/buffer_container.h"
#include "stream/counted_ptr.h"
#include "stream/streaming_buffer.h"

namespace kelto {

class DShowBuffer final : public BufferContainer {
 public:
  // The window (data, length) of the sample, or its whole payload when either is missing. Without
  // a sample the window's bytes are copied into a block of the buffer's own: that is how bytes that
  // must outlive their sample (an upstream that wants its buffers back) are kept.
  DShowBuffer(IMediaSample* sample, const uint8_t* data, uint32_t length);

  CountedPtr<BufferContainer> Clone() const override;
  IMediaSample* Sample() const { return sample_.Get(); }

 private:
  // What the buffer will look at, and what keeps it alive.
  struct Parts {
    ConstBytes view;
    ComPtr<IMediaSample> sample;
    CountedArrayPtr copy;
  };
  friend struct CountedValue<DShowBuffer>;  // Clone's copy, made beside its counter
  DShowBuffer(const DShowBuffer& other) = default;
  explicit DShowBuffer(Parts parts);
  static Parts Prepare(IMediaSample* sample, const uint8_t* data, uint32_t length);

  ComPtr<IMediaSample> sample_;
  CountedArrayPtr copy_;
};

// A copy of `bytes` that holds no sample.
CountedPtr<BufferContainer> CopyToOwnedBuffer(ConstBytes bytes);
// A view of `bytes`, which lie inside `sample`'s buffer, holding the sample; empty stays empty.
CountedPtr<BufferContainer> ViewOfSample(IMediaSample* sample, ConstBytes bytes);

class DShowPacket final : public StreamingBuffer {
 public:
  // `props` are the sample's, as the input pin read them; only the start time and the flags
  // are taken, never the stop time.
  DShowPacket(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* props, const uint8_t* data,
              uint32_t length);
};

// A new packet for the caller to adopt into a CountedPtr; null when it cannot be allocated.
DShowPacket* NewDShowPacket(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* props,
                            const uint8_t* data, uint32_t length);

// The times and flags of a sample's properties; the stop time is never taken.
StreamingProps PacketPropsFromSample(const AM_SAMPLE2_PROPERTIES& props);

}  // namespace kelto
