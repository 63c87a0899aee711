/*
 * Locates major syncs in a byte stream and turns access-unit headers into a ThdHeaderInfo. The
 * header parser reads the 4-byte header and, if F8 72 follows, hands the same bit reader to the
 * major-sync parser. That one reads the fields common to both formats, then lets the TrueHD or MLP
 * parser read its own block and derive rate, channels and speaker mask. The order matters, because
 * the format parsers use formatInfo and substreamInfo stored just before, and must leave the
 * reader on the CRC.
 */
#include "codecs/truehd/thd_header.h"

#include <array>
#include <bit>
#include <cstring>

#include "support/bytes.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kTrueHdSync = 0xF8726FBA;
constexpr uint32_t kMlpSyncLow = 0xF8726FBB;
constexpr uint16_t kSignature = 0xB752;
constexpr uint32_t kSearchMinimum = 8;
constexpr uint32_t kTrueHdBits = 24;

// Channels of a TrueHD stream by substream info >> 2.
constexpr std::array<uint8_t, 32> kChannelsBySubstreamInfo = {
    0, 0, 0, 0, 0, 2, 2, 2, 0, 8, 6, 0, 0, 8, 0, 6, 0, 0, 8, 8, 0, 0, 8, 8, 0, 8, 8, 0, 0, 8, 0, 8};

// Speakers of each bit of a TrueHD channel assignment.
constexpr std::array<uint32_t, 13> kThdAssignmentMask = {
    0x3, 0x4, 0x8, 0x30, 0x5000, 0xC0, 0x28000, 0x100, 0x800, 0x28000, 0x600, 0x800, 0x8};

// Bit 3 of the code selects the 44.1 kHz family and the low bits double the rate, so 9 means
// 88200.
uint32_t TrueHdRate(uint32_t code) {
  switch (code) {
    case 0:
      return 48000;
    case 1:
      return 96000;
    case 2:
      return 192000;
    case 8:
      return 44100;
    case 9:
      return 88200;
    case 10:
      return 176400;
    default:
      return 0;
  }
}

// Indexed by the MLP rate field less 9; the zeros are codes without a rate.
constexpr std::array<uint32_t, 10> kMlpRates = {44100, 48000, 0, 0,      88200,
                                                96000, 0,     0, 176400, 192000};

// The front pair is in the mask whatever the bits say; bits 1, 2 and 3 add 0x4, 0x8 and 0x30. Some
// bits share speakers, such as 6 and 9, so the mask can hold fewer speakers than the stream has
// channels. At most 13 bits have a table entry.
uint32_t AssignmentMask(uint32_t assignment, int bits) {
  uint32_t mask = kFrontPair;
  for (int i = 0; i < bits; ++i) {
    if (assignment >> i & 1) mask |= kThdAssignmentMask[i];
  }
  return mask;
}

struct MlpLayout {
  uint32_t channels;
  uint32_t mask;
};

// Assignments without a case here take the presence bits as the mask itself and count them: 0x07
// gives three channels. No presence bits at all means stereo.
MlpLayout MlpLayoutOf(uint32_t assignment, uint32_t presence) {
  switch (assignment) {
    case 0:
      return {6, 0x3F};
    case 1:
      return {5, 0x3B};
    case 2:
      return {4, 0x0F};
    case 3:
      return {3, 0x0B};
    case 24:
      return {5, 0x37};
    case 25:
      return {4, 0x0F};
    case 26:
      return {3, 0x07};
    case 27:
      return {2, 0x03};
    default:
      if (presence == 0) return {2, kLayoutStereo};
      return {static_cast<uint32_t>(std::popcount(presence)), presence};
  }
}

}  // namespace

bool FindThdMajorSync(const uint8_t*& data, uint32_t& length) {
  // Too short a buffer is left as it is, so the caller can add bytes and search again.
  if (length < kSearchMinimum) return false;
  for (;;) {
    const void* found = std::memchr(data, 0xF8, length);
    if (!found) {
      data += length;
      length = 0;
      return false;
    }
    const auto* at = static_cast<const uint8_t*>(found);
    const auto rem = static_cast<uint32_t>(data + length - at);
    if (rem <= kSearchMinimum) {
      data += length;
      length = 0;
      return false;
    }
    data = at;
    length = rem;
    // More than eight bytes remain from here, so the four-byte load stays inside the buffer.
    const uint32_t word = LoadBigEndian32(at);
    if (word == kTrueHdSync || word == kMlpSyncLow) {
      data -= 4;
      length += 4;
      return true;
    }
    // This F8 opens no sync word; stepping past it keeps memchr from finding it again.
    ++data;
    --length;
    if (length < kSearchMinimum) return false;
  }
}

// Expects the reader just after substreamInfo. The fixed part is 64 bits, as long as the whole MLP
// block, and only the optional extra words make it longer.
void ParseTrueHDMajorSyncInfo(BitExtractor& bits, ThdHeaderInfo& info) {
  info.bitsPerSample = kTrueHdBits;
  info.channels = 2;
  info.channelMask = kLayoutStereo;
  auto& meaning = info.channelMeaning;
  // Start-up gain, then dialogue normalisation, mix level (and source format) of each presentation.
  constexpr int kWidths[9] = {7, 6, 6, 5, 6, 5, 5, 6, 6};
  bits.Skip(6);
  meaning[0] = static_cast<uint8_t>(bits.ReadValue(3));  // the three control-enabled flags
  bits.Skip(1);
  for (int i = 0; i < 9; ++i) meaning[i + 1] = static_cast<uint8_t>(bits.ReadValue(kWidths[i]));
  bits.Skip(1);
  meaning[10] = static_cast<uint8_t>(bits.ReadValue(1));  // extra channel meaning present
  if (meaning[10]) {
    const uint32_t n = bits.ReadValue(4);
    // The extra block is n + 1 words of 16 bits, and its first 4 bits were n itself: n = 2 leaves
    // 48 - 4 = 44 bits to skip before the CRC.
    bits.Skip(16 * (n + 1) - 4);
  }

  const uint32_t code = info.formatInfo >> 28;
  info.sampleRate = TrueHdRate(code);
  // The unit length doubles with the rate: code 9 gives 88200 Hz and 80 samples. It is set even
  // for a code whose rate is 0.
  info.samplesPerAU = 40u << (code & 7);
  const bool typed = (info.formatInfo >> 27 & 1) != 0;
  const uint32_t six = info.formatInfo >> 15 & 0x1F;
  const uint32_t eight = info.formatInfo & 0x1FFF;
  const uint32_t channels = kChannelsBySubstreamInfo[(info.substreamInfo >> 2) & 31];
  // Table entries of 0 fall back to two channels and keep the stereo mask set above.
  info.channels = channels > 2 ? channels : 2;
  if (info.channels == 6) info.channelMask = typed ? AssignmentMask(six, 5) : kLayout5_1;
  if (info.channels == 8) info.channelMask = typed ? AssignmentMask(eight, 13) : 0xFF;
}

void ParseMlpMajorSyncInfo(BitExtractor& bits, ThdHeaderInfo& info) {
  auto& meaning = info.channelMeaning;
  const uint32_t rate_field = bits.ReadValue(5);
  info.bitsPerSample = bits.ReadValue(5);
  const uint32_t presence = bits.ReadValue(6);
  meaning[0] = static_cast<uint8_t>(rate_field);
  meaning[1] = static_cast<uint8_t>(info.bitsPerSample);
  meaning[2] = static_cast<uint8_t>(presence);
  meaning[3] = static_cast<uint8_t>(bits.ReadValue(3));
  info.channelMeaningWide = static_cast<uint16_t>(bits.ReadValue(10));
  meaning[4] = static_cast<uint8_t>(bits.ReadValue(3));
  bits.Skip(16);
  meaning[5] = static_cast<uint8_t>(bits.ReadValue(1));
  bits.Skip(6);
  meaning[6] = static_cast<uint8_t>(bits.ReadValue(4));
  const uint32_t assignment = bits.ReadValue(5);
  meaning[7] = static_cast<uint8_t>(assignment);

  // The clamp keeps the index inside the table: field 14 gives entry 5, 96000 Hz, while fields
  // below 9 read as 44100 and those above 18 as 192000.
  int r = static_cast<int>(rate_field) - 9;
  r = r < 0 ? 0 : r > 9 ? 9 : r;
  info.sampleRate = kMlpRates[r];
  info.samplesPerAU = 40u << (info.formatInfo >> 20 & 7);
  const MlpLayout layout = MlpLayoutOf(assignment, presence);
  info.channels = layout.channels;
  info.channelMask = layout.mask;
}

bool ParseThdMajorSync(BitExtractor& bits, ThdHeaderInfo& info) {
  info.formatSync = bits.ReadValue(32);
  info.formatInfo = bits.ReadValue(32);
  info.signature = static_cast<uint16_t>(bits.ReadValue(16));
  // Checked before the format-specific fields, so a chance F8 72 in the data is rejected early.
  if (info.signature != kSignature) return false;
  info.flags = static_cast<uint16_t>(bits.ReadValue(16));
  bits.Skip(16);
  info.variableRate = bits.ReadFlag();
  info.peakDataRate = static_cast<uint16_t>(bits.ReadValue(15));
  info.substreams = static_cast<uint16_t>(bits.ReadValue(4));
  bits.Skip(4);
  info.substreamInfo = static_cast<uint8_t>(bits.ReadValue(8));
  if (info.formatSync == kTrueHdSync) {
    ParseTrueHDMajorSyncInfo(bits, info);
  } else {
    ParseMlpMajorSyncInfo(bits, info);
  }
  info.majorSyncCRC = static_cast<uint16_t>(bits.ReadValue(16));
  return true;
}

int32_t ParseThdAccessUnitHeader(const uint8_t* data, uint32_t length, ThdHeaderInfo& info) {
  // Bytes 4 and 5 are read next, even for a unit without a major sync.
  if (length < 6) return 0;
  info.hasMajorSync = data[4] == 0xF8 && data[5] == 0x72;
  info.auBytes = 0;
  // A length outside the format's range, or short of the header that the unit carries, can
  // never make a whole unit.
  size_t header_bytes = 0;
  try {
    BitExtractor bits({data, length});
    bits.Skip(4);  // the check nibble is the decoder's to verify
    // The field counts 16-bit words, so 2000 means 4000 bytes, the largest size accepted.
    info.auBytes = 2 * bits.ReadValue(12);
    if (info.auBytes < kThdMinAuBytes || info.auBytes > kThdMaxAuBytes) return -1;
    info.inputTiming = static_cast<uint16_t>(bits.ReadValue(16));
    if (info.hasMajorSync && !ParseThdMajorSync(bits, info)) return -1;
    header_bytes = (bits.Position() + 7) / 8;
  } catch (const BitExtractor::no_more_bits_error&) {
    // Running out of bits means that the header has not fully arrived, so the caller is asked for
    // more; info may be partly filled by then.
    return 0;
  }
  // A major sync without extra words brings the header to 32 bytes, so a unit that claims 24 is
  // bad.
  if (info.auBytes < header_bytes) return -1;
  return static_cast<int32_t>(info.auBytes);
}

}  // namespace kelto
