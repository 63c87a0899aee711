/*
 * Turns the first bytes of a frame into an AC3FrameInfo and the frame's length, and finds where
 * frames start. ParseAc3FrameHeader brings the bytes into stream order, clears the record and
 * picks one of two parsers by bsid. Each parser reads its fields strictly in order from a
 * BitExtractor, then derives rate, channels and speakers from the tables by the codes it read. A
 * length of 0 means failure, and the record may then be partly filled, so callers must look at the
 * length first.
 */
#include "codecs/ac3/ac3_frame_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "support/bit_extractor.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr std::array<uint32_t, 4> kRates = {48000, 44100, 32000, 1};
// The 19 rows of kFrameSizes serve two codes each, so 37 is the last code with a row.
constexpr uint32_t kMaxFrameSizeCode = 37;
// Up to 9 the AC-3 syntax applies, from 10 to 16 the E-AC-3 syntax; higher values are rejected.
constexpr uint32_t kLastAc3Bsid = 9;
constexpr uint32_t kLastEac3Bsid = 16;
constexpr uint32_t kAlternateSyntaxBsid = 6;  // A/52 Annex D
constexpr uint32_t kSurroundExEncoded = 2;    // dsurexmod
constexpr uint32_t kEac3BitRate = 256000;
// Five bytes precede bsid in both syntaxes. In AC-3 they are the sync word, crc1 and the byte with
// fscod and frmsizecod.
constexpr size_t kBsidByte = 5;

// A/52 Table 5.18: the nominal rate in kbit/s and the frame size in 16-bit words at 48, 44.1 and
// 32 kHz, by frmsizecod / 2; an odd code at 44.1 kHz is one word longer.
struct FrameSizeRow {
  uint16_t kbps, words48, words44, words32;
};
constexpr std::array<FrameSizeRow, 19> kFrameSizes = {{
    {32, 64, 69, 96},        {40, 80, 87, 120},       {48, 96, 104, 144},
    {56, 112, 121, 168},     {64, 128, 139, 192},     {80, 160, 174, 240},
    {96, 192, 208, 288},     {112, 224, 243, 336},    {128, 256, 278, 384},
    {160, 320, 348, 480},    {192, 384, 417, 576},    {224, 448, 487, 672},
    {256, 512, 557, 768},    {320, 640, 696, 960},    {384, 768, 835, 1152},
    {448, 896, 975, 1344},   {512, 1024, 1114, 1536}, {576, 1152, 1253, 1728},
    {640, 1280, 1393, 1920},
}};

// Indexed by acmod, as is kModeMasks, and the two must agree: mode 5 (3/1) has 4 channels and 4
// speakers. The LFE is in neither table.
constexpr std::array<uint32_t, 8> kModeChannels = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr std::array<uint32_t, 8> kModeMasks = {
    kLayoutStereo, kLayoutMono, kLayoutStereo, kLayout3_0, kLayoutStereo | kSpeakerBackCentre,
    kLayout3_1,    kLayoutQuad, kLayout5_0};

// Indexed by the two-bit block count code; code 3 gives 6 blocks, or 6 × 256 = 1536 samples.
constexpr std::array<uint32_t, 4> kBlocks = {1, 2, 3, 6};

// ETSI TS 102 366 Table E.1.4: the speakers of each chanmap location, the first bit read first.
constexpr std::array<uint32_t, 16> kChanmapMasks = {kSpeakerFrontLeft,
                                                    kSpeakerFrontCentre,
                                                    kSpeakerFrontRight,
                                                    kSpeakerBackLeft,
                                                    kSpeakerBackRight,
                                                    kCentrePair,
                                                    kSidePair,
                                                    kSpeakerBackCentre,
                                                    kSpeakerTopCentre,
                                                    kSpeakerTopBackLeft | kSpeakerTopBackRight,
                                                    kSidePair,
                                                    kSpeakerTopFrontLeft | kSpeakerTopFrontRight,
                                                    kSpeakerTopFrontCentre,
                                                    0,
                                                    kSpeakerLfe,
                                                    kSpeakerLfe};

// Both codes must have been checked, since they index the table unguarded. Code 28 at 48 kHz takes
// row 14: 768 words, 1536 bytes. Code 29 at 44.1 kHz takes the same row: 835 + 1 words, 1672
// bytes.
uint32_t FrameBytes(uint32_t fscod, uint32_t frmsizecod) {
  const FrameSizeRow& row = kFrameSizes[frmsizecod / 2];
  const uint32_t words = fscod == 0   ? row.words48
                         : fscod == 1 ? row.words44 + (frmsizecod & 1)
                                      : row.words32;
  return 2 * words;
}

// Reads a flag and, when it is set, skips `bits`.
bool SkipIfFlagged(BitExtractor& bits, size_t count) {
  const bool set = bits.ReadFlag();
  if (set) bits.Skip(count);
  return set;
}

// Optional fields have to be consumed exactly when they are present, or every later field is read
// from the wrong bits.
uint32_t ParseAc3Bsi(ConstBytes bytes, AC3FrameInfo& info) {
  BitExtractor bits(bytes);
  const uint32_t sync = bits.ReadValue(16);
  if (sync != kAc3SyncWord && sync != kAc3SyncWordSwapped) return 0;
  bits.Skip(16);  // crc1
  info.fscod = static_cast<uint8_t>(bits.ReadValue(2));
  const uint32_t frmsizecod = bits.ReadValue(6);
  // This must come before FrameBytes and the table lookups below, which rely on both codes being
  // in range.
  if (info.fscod > 2 || frmsizecod > kMaxFrameSizeCode) return 0;
  info.bsid = static_cast<uint8_t>(bits.ReadValue(5));
  info.bsmod = static_cast<uint8_t>(bits.ReadValue(3));
  info.acmod = static_cast<uint8_t>(bits.ReadValue(3));
  // The centre mix level exists only with three front channels, which are the odd modes other than
  // mono: 3, 5 and 7.
  if ((info.acmod & 1) && info.acmod != kAc3Mono) info.cmixlev = uint8_t(bits.ReadValue(2));
  // Bit 2 of acmod marks the modes with surrounds, 4 to 7.
  if (info.acmod & 4) info.surmixlev = static_cast<uint8_t>(bits.ReadValue(2));
  if (info.acmod == kAc3Stereo) info.dsurmod = static_cast<uint8_t>(bits.ReadValue(2));
  info.lfeon = static_cast<uint8_t>(bits.ReadValue(1));

  // dialnorm, compr, langcod, audprodinfo; again for the second channel of dual mono.
  for (int programme = 0; programme < (info.acmod == kAc3DualMono ? 2 : 1); ++programme) {
    // These fields are passed over, not stored, so dialnorm, compre and compr stay 0 in an AC-3
    // record.
    bits.Skip(5);
    SkipIfFlagged(bits, 8);
    SkipIfFlagged(bits, 8);
    SkipIfFlagged(bits, 7);
  }
  bits.Skip(2);  // copyrightb, origbs

  info.sampleRate = kRates[info.fscod];
  info.samplesPerFrame = kAc3SamplesPerFrame;
  info.frameBytes = FrameBytes(info.fscod, frmsizecod);
  info.channels = kModeChannels[info.acmod];
  info.channelMask = kModeMasks[info.acmod];
  info.bitRate = kFrameSizes[frmsizecod / 2].kbps * 1000u;
  info.bitsPerSample = 16;

  // Only this bsid gives the next bits the meaning read here. For other values the parse stops
  // before them and surroundEX stays 0.
  if (info.bsid == kAlternateSyntaxBsid) {
    SkipIfFlagged(bits, 2 + 3 + 3 + 3 + 3);  // xbsi1e: the Lt/Rt and Lo/Ro mix levels
    if (bits.ReadFlag()) {                   // xbsi2e
      const uint32_t dsurexmod = bits.ReadValue(2);
      info.surroundEX = dsurexmod == kSurroundExEncoded && info.channels >= 4;
      bits.Skip(2 + 1 + 8 + 1);  // dheadphonmod, adconvtyp, xbsi2, encinfo
    }
  }
  return info.frameBytes;
}

uint32_t ParseEac3Bsi(ConstBytes bytes, AC3FrameInfo& info) {
  BitExtractor bits(bytes);
  const uint32_t sync = bits.ReadValue(16);
  if (sync != kAc3SyncWord && sync != kAc3SyncWordSwapped) return 0;
  info.isEac3 = 1;
  info.strmtyp = bits.ReadValue(2);
  info.substreamid = bits.ReadValue(3);
  // The field holds the frame's 16-bit words less one: 767 gives 1536 bytes, and the largest
  // value, 2047, gives 4096.
  info.frameBytes = 2 * bits.ReadValue(11) + 2;
  info.fscod = static_cast<uint8_t>(bits.ReadValue(2));
  uint32_t rate_index = info.fscod;
  uint32_t divisor = 1;
  if (info.fscod == 3) {  // a reduced rate, always of six blocks
    // These two bits take the place of the block count code. They pick a rate that is then halved:
    // 0 gives 24000, 1 gives 22050 and 2 gives 16000 Hz.
    rate_index = bits.ReadValue(2);
    divisor = 2;
    info.samplesPerFrame = kAc3SamplesPerFrame;
  } else {
    info.samplesPerFrame = kAc3SamplesPerBlock * kBlocks[bits.ReadValue(2)];
  }
  info.acmod = static_cast<uint8_t>(bits.ReadValue(3));
  info.lfeon = static_cast<uint8_t>(bits.ReadValue(1));
  info.bsid = static_cast<uint8_t>(bits.ReadValue(5));
  info.dialnorm = static_cast<uint8_t>(bits.ReadValue(5));
  info.compre = static_cast<uint8_t>(bits.ReadValue(1));
  if (info.compre) info.compr = static_cast<uint8_t>(bits.ReadValue(8));
  if (info.acmod == kAc3DualMono) {
    info.dialnorm2 = static_cast<uint8_t>(bits.ReadValue(5));
    info.compr2e = static_cast<uint8_t>(bits.ReadValue(1));
    if (info.compr2e) info.compr2 = static_cast<uint8_t>(bits.ReadValue(8));
  }
  // Only a dependent frame has the chanmape bit, so in other types it stays 0 and the mask keeps
  // the speakers of acmod.
  if (info.strmtyp == kEac3Dependent) {
    info.chanmape = static_cast<uint8_t>(bits.ReadValue(1));
    if (info.chanmape) info.chanmap = static_cast<uint16_t>(bits.ReadValue(16));
  }

  // A reserved reduced rate gives no rate, which no caller may take for a format.
  info.sampleRate = rate_index == 3 ? 0 : kRates[rate_index] / divisor;
  info.channels = kModeChannels[info.acmod];
  info.channelMask = kModeMasks[info.acmod];
  // A fixed figure, not worked out from the frame's length.
  info.bitRate = kEac3BitRate;
  info.bitsPerSample = 24;
  // The map replaces the mask taken from acmod, while channels still comes from acmod. The top bit
  // is location 0, so a chanmap of 0x1800 selects locations 3 and 4, the back left and back right.
  if (info.chanmape) {
    info.channelMask = 0;
    for (size_t location = 0; location < kChanmapMasks.size(); ++location) {
      if (info.chanmap & (0x8000u >> location)) info.channelMask |= kChanmapMasks[location];
    }
  }
  // A frame shorter than its own header can never be whole.
  if (info.frameBytes < (bits.Position() + 7) / 8) return 0;
  return info.sampleRate ? info.frameBytes : 0;
}

}  // namespace

// Only the low three bits are used, so no argument can index outside the tables.
uint32_t Ac3ModeChannels(uint32_t acmod) { return kModeChannels[acmod & 7]; }
uint32_t Ac3ModeMask(uint32_t acmod) { return kModeMasks[acmod & 7]; }

size_t FindAc3Sync(ConstBytes bytes) {
  // A failed pair moves the search on by one byte, not two: in 0B 0B 77 the second 0B is still
  // tried, and the result is 1.
  for (size_t at = 0; at < bytes.size(); ++at) {
    const uint8_t first = bytes[at];
    if (first != 0x0B && first != 0x77) continue;
    if (at + 1 == bytes.size()) return at;
    const uint8_t second = bytes[at + 1];
    if ((first == 0x0B && second == 0x77) || (first == 0x77 && second == 0x0B)) return at;
  }
  return bytes.size();
}

uint32_t ParseAc3FrameHeader(ConstBytes bytes, AC3FrameInfo* out) {
  // A/52 headers are read in stream order: a swapped frame's header is swapped back into a copy.
  std::array<uint8_t, kAc3HeaderBytes> swapped;
  if (bytes.size() >= 2 && bytes[0] == 0x77 && bytes[1] == 0x0B) {
    // Swapping needs whole pairs, so an odd last byte is left out: 7 bytes give 6. No more than
    // kAc3HeaderBytes are copied, enough for any header.
    const size_t count = std::min(bytes.size(), swapped.size()) & ~size_t{1};
    for (size_t i = 0; i < count; i += 2) {
      swapped[i] = bytes[i + 1];
      swapped[i + 1] = bytes[i];
    }
    // From here on `bytes` refers to the local copy, so the parsers may take values from it but
    // must not keep the span.
    bytes = ConstBytes(swapped).first(count);
  }
  // The bsid byte has to be there before it is read, so fewer than six bytes give 0, with `out`
  // left untouched.
  if (bytes.size() <= kBsidByte) return 0;

  // The parsers assign only the fields they meet, so clearing first keeps an earlier frame's
  // values, such as its chanmap or substreamid, out of this record.
  std::memset(out, 0, sizeof *out);
  const uint32_t bsid = bytes[kBsidByte] >> 3;  // at the same place in both syntaxes
  // An exception from the bit reader ends as 0, just like an invalid header.
  // AC3AUAssembler::ParseHeader tells the two apart by how many bytes it had.
  try {
    if (bsid <= kLastAc3Bsid) return ParseAc3Bsi(bytes, *out);
    if (bsid <= kLastEac3Bsid) return ParseEac3Bsi(bytes, *out);
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace kelto
