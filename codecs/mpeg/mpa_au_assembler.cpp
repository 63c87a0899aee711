#include "codecs/mpeg/mpa_au_assembler.h"

#include <algorithm>

#include "codecs/mpeg/mpa_frame_header.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint8_t kSyncByte = 0xFF;
constexpr size_t kAUBufferBytes = 4096;
constexpr uint32_t kPcmBits = 16;

// Free-format encoders go up to twice the top bit rate of the table (640 kbit/s in Layer III).
constexpr uint32_t kFreeFormatRateFactor = 2;
constexpr uint8_t kTopBitRateIndex = 14;

size_t LongestFreeFormatFrame(const MpaFrameHeader& header) {
  MpaFrameHeader fastest = header;
  fastest.bitRateIndex = kTopBitRateIndex;
  fastest.padding = true;
  return size_t{kFreeFormatRateFactor} * fastest.FrameBytes() + fastest.PaddingBytes();
}

}  // namespace

MPAAUAssembler::MPAAUAssembler()
    : AudioAUAssembler(AudioFormatCode::kMpeg1, kSyncByte, kAUBufferBytes) {}

size_t MPAAUAssembler::FindSync(ConstBytes bytes) { return FindMpaSync(bytes); }

FrameHeader MPAAUAssembler::ParseHeader(ConstBytes bytes, bool data_ends) {
  return ParseMpaHeader(bytes, data_ends);
}

size_t FindMpaSync(ConstBytes bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != kSyncByte) continue;
    if (at + 1 == bytes.size() || IsMpaSync(bytes[at], bytes[at + 1])) return at;
  }
  return bytes.size();
}

// A padded frame's slot is its own: an encoder may spend it on the frame's data (ISO/IEC 11172-3
// clause 2.4.3.1), and a scan that met it where the next header belongs would take it for damage.
// A free-format frame ends where the next sync word begins.
FrameHeader ParseMpaHeader(ConstBytes bytes, bool data_ends) {
  if (bytes.size() < kMpaHeaderBytes) return {FrameHeader::kTruncated, kMpaHeaderBytes};
  const std::optional<MpaFrameHeader> header = ReadMpaFrameHeader(bytes);
  if (!header || header->bitRateIndex == kMpaBadBitRate) return {};

  FrameHeader frame{FrameHeader::kFrame, header->FrameBytes() + header->PaddingBytes()};
  frame.format.channels = header->Channels();
  frame.format.sampleRate = header->SampleRate();
  frame.format.bitsPerSample = kPcmBits;
  frame.format.samplesPerBlock = header->SamplesPerFrame();
  frame.format.channelMask = frame.format.channels == 1 ? kLayoutMono : kLayoutStereo;

  if (header->bitRateIndex == kMpaFreeFormat) {
    // A sync word within the header is none, and a frame longer than any free format runs to can
    // never end: the header is no header.
    const size_t longest = LongestFreeFormatFrame(*header);
    const size_t end = std::min(bytes.size(), longest + 2);
    for (size_t at = kMpaHeaderBytes; at + 1 < end; ++at) {
      if (IsMpaSync(bytes[at], bytes[at + 1])) {
        frame.bytes = at;
        return frame;
      }
    }
    if (data_ends || bytes.size() >= longest + 2) return {};
    return {FrameHeader::kTruncated, bytes.size() + 1};
  }
  return frame;
}

}  // namespace kelto
