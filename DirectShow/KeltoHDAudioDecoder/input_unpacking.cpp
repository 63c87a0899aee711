/*
 * Locates elementary audio bytes inside a DVD pack or a run of PES packets and returns them as
 * views into the caller's buffer, without copying. Both public functions find a start code and
 * leave the PES header to ReadPesPacket, which gives the payload and the place where the next
 * packet begins. The views are valid just as long as the sample's buffer.
 */
#include "DirectShow/KeltoHDAudioDecoder/input_unpacking.h"

#include <algorithm>

namespace kelto {
namespace {

constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderStartCode = 0xBB;
constexpr uint8_t kPrivateStream1 = 0xBD;

constexpr size_t kPackHeaderBytes = 14;      // up to pack_stuffing_length
constexpr uint8_t kPackStuffingMask = 0x07;  // pack_stuffing_length's three bits
constexpr size_t kPesFixedHeaderBytes = 9;   // up to PES_header_data_length
constexpr size_t kPesLengthFieldEnd = 6;     // PES_packet_length counts the bytes after it

bool HasStartCode(ConstBytes bytes, size_t at) {
  return bytes.size() >= at + 3 && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

bool HasStartCode(ConstBytes bytes, size_t at, uint8_t code) {
  return HasStartCode(bytes, at) && bytes.size() > at + 3 && bytes[at + 3] == code;
}

// One PES packet at `at`: its payload, and where the next packet begins.
struct PesPacket {
  ConstBytes payload;
  size_t end;
};

// A packet_length of 0, which ISO/IEC 13818-1 allows for video, runs to the end of the sample.
PesPacket ReadPesPacket(ConstBytes bytes, size_t at, uint32_t substream_header_bytes) {
  // The header length at offset 8 must be readable. Reporting the sample's end as the packet's end
  // also stops SplitPesPackets.
  if (bytes.size() < at + kPesFixedHeaderBytes) return {{}, bytes.size()};
  const size_t packet_length = LoadBigEndian16(&bytes[at + 4]);
  // For private stream 1 with a header data length of 5 and 4 substream bytes, the payload starts
  // 9 + 5 + 4 = 18 bytes into the packet.
  size_t header = kPesFixedHeaderBytes + bytes[at + 8];
  if (bytes[at + 3] == kPrivateStream1) header += substream_header_bytes;

  const size_t end = packet_length == 0
                         ? bytes.size()
                         : std::min(bytes.size(), at + kPesLengthFieldEnd + packet_length);
  const size_t start = at + header;
  // Headers that fill the packet give no payload, but the true end is kept so that the following
  // packet is still found.
  if (start >= end) return {{}, end};
  return {bytes.subspan(start, end - start), end};
}

}  // namespace

ConstBytes UnpackDvdPack(ConstBytes pack, uint32_t substream_header_bytes) {
  if (!HasStartCode(pack, 0, kPackStartCode)) return pack;
  if (pack.size() < kPackHeaderBytes) return {};

  size_t at = kPackHeaderBytes + (pack[kPackHeaderBytes - 1] & kPackStuffingMask);
  if (HasStartCode(pack, at, kSystemHeaderStartCode)) {
    if (pack.size() < at + kPesLengthFieldEnd) return {};
    // The system header's length also counts from behind its own field: a length of 18 moves on by
    // 6 + 18 = 24 bytes.
    at += kPesLengthFieldEnd + LoadBigEndian16(&pack[at + 4]);
  }
  if (!HasStartCode(pack, at)) return {};
  return ReadPesPacket(pack, at, substream_header_bytes).payload;
}

std::vector<ConstBytes> SplitPesPackets(ConstBytes sample, uint32_t substream_header_bytes) {
  std::vector<ConstBytes> payloads;
  size_t at = 0;
  while (at < sample.size()) {
    if (!HasStartCode(sample, at)) {
      payloads.push_back(sample.subspan(at));
      break;
    }
    const PesPacket packet = ReadPesPacket(sample, at, substream_header_bytes);
    if (!packet.payload.empty()) payloads.push_back(packet.payload);
    // The end lies beyond `at` in each case, at least 6 bytes on or at the sample's end, so the
    // loop finishes.
    at = packet.end;
  }
  return payloads;
}

}  // namespace kelto
