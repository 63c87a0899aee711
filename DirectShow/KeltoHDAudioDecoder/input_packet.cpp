#include "DirectShow/KeltoHDAudioDecoder/input_packet.h"

#include <algorithm>
#include <utility>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "stream/media_properties.h"

namespace kelto {
namespace {

// Bytes of a media sample, or a private copy of them.
class SampleBytes final : public BufferContainer {
 public:
  SampleBytes(IMediaSample* sample, ConstBytes bytes) : BufferContainer(bytes), sample_(sample) {}
  SampleBytes(CountedArrayPtr copy, size_t size)
      : BufferContainer(ConstBytes(copy.Get(), size)), copy_(std::move(copy)) {}

  CountedPtr<BufferContainer> Clone() const override { return MakeCounted<SampleBytes>(*this); }

 private:
  ComPtr<IMediaSample> sample_;
  CountedArrayPtr copy_;
};

}  // namespace

StreamingProps PacketPropsFromSample(const AM_SAMPLE2_PROPERTIES& properties) {
  StreamingProps props;
  const DWORD flags = properties.dwSampleFlags;
  if (flags & AM_SAMPLE_TIMEVALID) {
    props.timeValid = true;
    props.start = properties.tStart;
  }
  props.discontinuity = (flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
  props.timeDiscontinuity = (flags & AM_SAMPLE_TIMEDISCONTINUITY) != 0;
  if (flags & AM_SAMPLE_TYPECHANGED) {
    props.mediaTypeChanged = true;
    if (properties.pMediaType) {
      props.SetMediaProps(MakeCounted<DShowMediaProps>(*properties.pMediaType));
    }
  }
  return props;
}

CountedPtr<StreamingBuffer> MakeInputPacket(IMediaSample* sample,
                                            const AM_SAMPLE2_PROPERTIES& properties,
                                            ConstBytes payload, bool copy) {
  CountedPtr<BufferContainer> bytes;
  if (copy) {
    CountedArrayPtr block(new uint8_t[std::max<size_t>(payload.size(), 1)]);
    std::copy(payload.begin(), payload.end(), block.Get());
    bytes = MakeCounted<SampleBytes>(std::move(block), payload.size());
  } else {
    bytes = MakeCounted<SampleBytes>(sample, payload);
  }
  return MakeCounted<StreamingBuffer>(std::move(bytes), PacketPropsFromSample(properties));
}

}  // namespace kelto
