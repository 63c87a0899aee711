// Finding the elementary-stream bytes in a DVD pack or in PES packets (ISO/IEC 13818-1, 2.4.3.6
// and 2.5.3). The stated lengths come from outside: a packet that claims more than the sample holds
// is cut at the sample's end, and one whose header does not fit gives nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace kelto {

// The payload of the first PES packet of a pack, behind the pack header, a system header if one
// follows, the PES header and `substream_header_bytes` of private stream 1. A sample that does not
// begin with a pack header is taken as elementary data as it stands. Empty when nothing is left.
ConstBytes UnpackDvdPack(ConstBytes pack, uint32_t substream_header_bytes);

// The payloads of PES packets lying back to back, in order, with the empty ones left out. Bytes
// that do not begin with a start code end the run and are passed on as one payload of their own.
std::vector<ConstBytes> SplitPesPackets(ConstBytes sample, uint32_t substream_header_bytes);

}  // namespace kelto
