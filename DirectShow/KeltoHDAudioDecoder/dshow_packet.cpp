#include "DirectShow/KeltoHDAudioDecoder/dshow_packet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "stream/media_properties.h"

namespace kelto {

// The window when one is given, else the sample's payload. A sample that claims more data than
// it holds is read only as far as it holds.
DShowBuffer::Parts DShowBuffer::Prepare(IMediaSample* sample, const uint8_t* data,
                                        uint32_t length) {
  ConstBytes view;
  if (data && length) {
    view = ConstBytes(data, length);
  } else if (sample) {
    BYTE* pointer = nullptr;
    if (FAILED(sample->GetPointer(&pointer))) pointer = nullptr;
    const LONG actual = sample->GetActualDataLength();
    const LONG size = sample->GetSize();
    const size_t capacity = pointer && size > 0 ? static_cast<size_t>(size) : 0;
    const size_t held = actual > 0 ? static_cast<size_t>(actual) : 0;
    view = ConstBytes(pointer, std::min(held, capacity));
  }
  if (sample || view.empty()) return {view, ComPtr<IMediaSample>(sample), nullptr};
  CountedArrayPtr copy(new uint8_t[view.size()]);
  std::memcpy(copy.Get(), view.data(), view.size());
  return {ConstBytes(copy.Get(), view.size()), nullptr, std::move(copy)};
}

DShowBuffer::DShowBuffer(IMediaSample* sample, const uint8_t* data, uint32_t length)
    : DShowBuffer(Prepare(sample, data, length)) {}

DShowBuffer::DShowBuffer(Parts parts)
    : BufferContainer(parts.view), sample_(std::move(parts.sample)), copy_(std::move(parts.copy)) {}

// One of these is made for every access unit that is read in place: the copy and its counter
// take one allocation.
CountedPtr<BufferContainer> DShowBuffer::Clone() const { return MakeCounted<DShowBuffer>(*this); }

// A packet's buffer and its counter take one allocation, as an access unit's view does.
CountedPtr<BufferContainer> CopyToOwnedBuffer(ConstBytes bytes) {
  return MakeCounted<DShowBuffer>(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

CountedPtr<BufferContainer> ViewOfSample(IMediaSample* sample, ConstBytes bytes) {
  if (bytes.empty()) return CopyToOwnedBuffer(bytes);
  return MakeCounted<DShowBuffer>(sample, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

StreamingProps PacketPropsFromSample(const AM_SAMPLE2_PROPERTIES& props) {
  StreamingProps packet;
  const DWORD flags = props.dwSampleFlags;
  if (flags & AM_SAMPLE_TIMEVALID) {
    packet.timeValid = true;
    packet.start = props.tStart;
  }
  packet.discontinuity = (flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
  packet.timeDiscontinuity = (flags & AM_SAMPLE_TIMEDISCONTINUITY) != 0;
  if (flags & AM_SAMPLE_TYPECHANGED) {
    packet.mediaTypeChanged = true;
    if (props.pMediaType) {
      packet.mediaProps = CountedPtr<MediaProperties>(new DShowMediaProps(*props.pMediaType));
    }
  }
  return packet;
}

DShowPacket::DShowPacket(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* props,
                         const uint8_t* data, uint32_t length)
    : StreamingBuffer(CountedPtr<BufferContainer>(new DShowBuffer(sample, data, length)),
                      props ? PacketPropsFromSample(*props) : StreamingProps()) {}

DShowPacket* NewDShowPacket(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES* props,
                            const uint8_t* data, uint32_t length) {
  return new (std::nothrow) DShowPacket(sample, props, data, length);
}

}  // namespace kelto
