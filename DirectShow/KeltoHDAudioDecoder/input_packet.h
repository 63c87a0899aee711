// Input bytes as a timed packet for the assembler. The packet and every access unit cut from it
// keep the media sample alive through a reference; where the sample's allocator is read-only, the
// packet takes a copy instead, since decoders may rewrite their access units in place.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/dshow_packet.h"
#include "platform/win32.h"
#include "stream/counted_ptr.h"
#include "stream/streaming_buffer.h"
#include "support/bytes.h"

namespace kelto {

// `payload` lies inside `sample`'s buffer. With `copy` the packet owns its bytes and keeps no
// reference to the sample. Throws std::bad_alloc when memory runs out.
CountedPtr<StreamingBuffer> MakeInputPacket(IMediaSample* sample,
                                            const AM_SAMPLE2_PROPERTIES& properties,
                                            ConstBytes payload, bool copy);

}  // namespace kelto
