/*
 * Turns four header bytes into a frame layout. The channel assignment picks a row of a constant
 * table, and the rate and width codes go through small lookups that give 0 for a code they do not
 * know. One test at the end refuses those zeros, so a header that is returned has a usable frame
 * size.
 */
#include "stream/bd_lpcm_header.h"

#include "support/channel_mask.h"

namespace kelto {
namespace {

struct Assignment {
  uint32_t channelMask;
  uint32_t codedChannels;
  std::array<uint8_t, BdLpcmHeader::kMaxChannels> slotOf;
};

// By channel assignment (0 and 2 name none). 5.1 comes as L R C Ls Rs LFE, and the 3/4 layouts as
// L R C Ls Lrs Rrs Rs, then the LFE.
constexpr std::array<Assignment, 12> kAssignments = {{
    {},
    {kLayoutMono, 2, {0}},
    {},
    {kLayoutStereo, 2, {0, 1}},
    {kLayout3_0, 4, {0, 1, 2}},
    {kFrontPair | kSpeakerBackCentre, 4, {0, 1, 2}},
    {kLayout3_1, 4, {0, 1, 2, 3}},
    {kFrontPair | kSidePair, 4, {0, 1, 2, 3}},
    {kLayout3_0 | kSidePair, 6, {0, 1, 2, 3, 4}},
    {kLayout3_0 | kSpeakerLfe | kSidePair, 6, {0, 1, 2, 5, 3, 4}},
    {kLayout5_0 | kSidePair, 8, {0, 1, 2, 4, 5, 3, 6}},
    {kLayout7_1, 8, {0, 1, 2, 7, 4, 5, 3, 6}},
}};

uint32_t SampleRateOf(uint32_t code) {
  switch (code) {
    case 1:
      return 48000;
    case 4:
      return 96000;
    case 5:
      return 192000;
    default:
      return 0;
  }
}

constexpr std::array<uint32_t, 4> kBitsByCode = {0, 16, 20, 24};

}  // namespace

std::optional<BdLpcmHeader> ReadBdLpcmHeader(ConstBytes bytes) {
  if (bytes.size() < BdLpcmHeader::kBytes) return std::nullopt;
  const uint32_t assignment = bytes[2] >> 4;
  // Four bits reach 15, past the table's 12 rows, so the bound is tested before the row is read.
  if (assignment >= kAssignments.size() || kAssignments[assignment].codedChannels == 0) {
    return std::nullopt;
  }
  const Assignment& layout = kAssignments[assignment];
  BdLpcmHeader header{
      .payloadBytes = uint32_t{bytes[0]} << 8 | bytes[1],
      .sampleRate = SampleRateOf(bytes[2] & 0xF),
      .bitsPerSample = kBitsByCode[bytes[3] >> 6],
      .channels = ChannelMaskBitCount(layout.channelMask),
      .channelMask = layout.channelMask,
      .codedChannels = layout.codedChannels,
      .slotOf = layout.slotOf,
  };
  // FrameBytes is at least 4 here, as rows without slots are gone. Stereo at 16 bits takes 4
  // bytes, so a payload of 960 passes as 240 frames and 962 is refused.
  if (header.sampleRate == 0 || header.bitsPerSample == 0 || header.payloadBytes == 0 ||
      header.payloadBytes % header.FrameBytes() != 0) {
    return std::nullopt;
  }
  return header;
}

}  // namespace kelto
