#include "DirectShow/KeltoHDAudioDecoder/input_packet.h"

#include <utility>

namespace kelto {

// An empty payload stays empty: a packet that holds only headers hands on none of the sample's
// bytes.
CountedPtr<StreamingBuffer> MakeInputPacket(IMediaSample* sample,
                                            const AM_SAMPLE2_PROPERTIES& properties,
                                            ConstBytes payload, bool copy) {
  CountedPtr<BufferContainer> bytes =
      copy ? CopyToOwnedBuffer(payload) : ViewOfSample(sample, payload);
  return MakeCounted<StreamingBuffer>(std::move(bytes), PacketPropsFromSample(properties));
}

}  // namespace kelto
