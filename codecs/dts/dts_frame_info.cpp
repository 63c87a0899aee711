/*
 * Reads the headers of one DTS frame and adds up its length without decoding any audio.
 * ParseDtsFrame fills the caller's DTSFrameInfo in place: the core header first, then the XCh
 * header inside the core, then the extension substreams in turn. That order matters, because the
 * substream parser scales its sample count from the core's rate and length, after any doubling.
 * Running out of bits raises an exception, which ends as a 0 result in the core and as a partly
 * filled record in a substream. FindNearestDtsAmode goes the other way, from a speaker mask to an
 * arrangement code, over the same mask table.
 */
#include "codecs/dts/dts_frame_info.h"

#include <bit>
#include <exception>

#include "support/bit_extractor.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kAmodes = 16;
constexpr uint32_t kSamplesPerBlock = 32;

// ETSI TS 102 114 table 5-4, with this system's speakers.
constexpr std::array<uint32_t, kAmodes> kAmodeChannels = {1, 2, 2, 2, 2, 3, 3, 4,
                                                          4, 5, 6, 6, 6, 7, 8, 8};
// Codes 2, 3 and 4 share the mask 0x3, so a mask alone cannot tell them apart; FindNearestDtsAmode
// takes the previous code for that reason.
constexpr std::array<uint32_t, kAmodes> kAmodeMasks = {0x4,   kDtsDualMonoMask,
                                                       0x3,   0x3,
                                                       0x3,   0x7,
                                                       0x103, 0x107,
                                                       0x33,  0x37,
                                                       0xF3,  0xE07,
                                                       0x137, 0xF7,
                                                       0x637, 0x1F7};

// Table 5-5; 0 for the invalid codes.
constexpr std::array<uint32_t, 16> kCoreRates = {
    0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
// Table 5-7 in kbit/s; the open, variable and lossless codes read as 1.
constexpr std::array<uint32_t, 32> kBitRates = {
    32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,  448,  512,  576, 640, 768,
    960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,   0,   0};
constexpr std::array<uint32_t, 8> kPcmBits = {16, 16, 20, 20, 0, 24, 24, 0};
constexpr std::array<uint32_t, 4> kLfeFactors = {0, 128, 64, 0};
// Table 7-9.
constexpr std::array<uint32_t, 16> kExtensionRates = {8000,  16000, 32000,  64000,  128000, 22050,
                                                      44100, 88200, 176400, 352800, 12000,  24000,
                                                      48000, 96000, 192000, 384000};
constexpr std::array<uint32_t, 3> kReferenceClocks = {32000, 44100, 48000};

enum ExtAudioId : uint32_t { kXCh = 0, kX96 = 2, kXChX96 = 3 };

// `known` stays false when the descriptor carries no static fields, and the caller then ignores
// the other members.
struct AssetFormat {
  bool known = false;
  uint32_t bits = 0, rate = 0, channels = 0;
};

// The XCh header: the highest 4-aligned sync word within the core whose block ends in the last
// four bytes of the core frame. Offset 0 is the core's own sync and never a candidate.
bool FindDtsXChSync(ConstBytes frame, uint32_t core_bytes, size_t* found) {
  if (frame.size() < core_bytes || core_bytes < 8) return false;
  // Starting at the last aligned offset with four bytes left in the core keeps the sync read in
  // bounds; the test of at + 6 does the same for the size field after it.
  for (size_t at = (core_bytes - 4) & ~size_t{3}; at >= 4; at -= 4) {
    if (LoadBigEndian32(&frame[at]) != kDtsXChSync || at + 6 > core_bytes) continue;
    // The top ten bits hold the block size less one: 0x18C0 >> 6 is 99, so 100 bytes. At offset
    // 924 of a 1024-byte core that block ends at 1024 and is accepted; a chance sync pattern in
    // the audio data is unlikely to pass this test.
    const uint32_t block = (LoadBigEndian16(&frame[at + 4]) >> 6) + 1;
    const size_t end = at + block;
    if (end <= core_bytes && end + 4 >= core_bytes) {
      *found = at;
      return true;
    }
  }
  return false;
}

void ParseDtsXChHeader(ConstBytes block, DTSFrameInfo& info) {
  BitExtractor bits(block);
  bits.Skip(32 + 10);
  info.xchArrangement = bits.ReadValue(4);
  info.xchChannels = bits.ReadValue(3) + 1;
}

// The fields are read in stream order, so moving, dropping or resizing one read shifts all that
// follow. Each table index is as wide as its table, which is why only `amode` (6 bits, 16 entries)
// and `rate` need a range check.
void ParseCoreHeader(BitExtractor& bits, DTSFrameInfo& info) {
  info.frameType = static_cast<uint8_t>(bits.ReadValue(1));
  info.deficitSamples = bits.ReadValue(5);
  info.crcPresent = static_cast<uint8_t>(bits.ReadValue(1));
  info.blocks = bits.ReadValue(7);
  info.coreBytes = bits.ReadValue(14) + 1;
  info.amode = bits.ReadValue(6);
  const uint32_t sfreq = bits.ReadValue(4);
  const uint32_t rate = bits.ReadValue(5);
  info.fixedBit = static_cast<uint8_t>(bits.ReadValue(1));
  info.dynamicRange = static_cast<uint8_t>(bits.ReadValue(1));
  info.timeStamp = static_cast<uint8_t>(bits.ReadValue(1));
  info.auxiliary = static_cast<uint8_t>(bits.ReadValue(1));
  info.hdcd = static_cast<uint8_t>(bits.ReadValue(1));
  info.extAudioId = bits.ReadValue(3);
  info.extAudio = static_cast<uint8_t>(bits.ReadValue(1));
  info.audioSync = static_cast<uint8_t>(bits.ReadValue(1));
  info.lfeFactor = kLfeFactors[bits.ReadValue(2)];
  info.headerCrcFlag = static_cast<uint8_t>(bits.ReadValue(1));
  // The 16 bits are in the stream only when the CRC flag is set; reading them regardless would
  // misplace every later field.
  info.headerCrc = info.crcPresent ? bits.ReadValue(16) : 0;
  info.filterSwitch = static_cast<uint8_t>(bits.ReadValue(1));
  info.version = bits.ReadValue(4);
  info.copyHistory = bits.ReadValue(2);
  info.bitsPerSample = kPcmBits[bits.ReadValue(3)];
  info.sumFront = static_cast<uint8_t>(bits.ReadValue(1));
  info.sumSurround = static_cast<uint8_t>(bits.ReadValue(1));
  bits.Skip(4);  // DIALNORM

  // The block count is stored less one: 15 gives 16 × 32 = 512 samples.
  info.samplesPerFrame = (info.blocks + 1) * kSamplesPerBlock;
  info.channels = DtsAmodeChannels(info.amode);
  info.channelMask = DtsAmodeMask(info.amode);
  info.sampleRate = kCoreRates[sfreq];
  info.bitRate = rate < 29 ? kBitRates[rate] * 1000 : 1;
}

// The first asset's descriptor (clause 7.5.4): only its resolution, rate and channel count.
AssetFormat ParseDtsExSSAsset(BitExtractor& bits, bool static_fields) {
  bits.Skip(9 + 3);  // descriptor size, asset index
  if (!static_fields) return {};
  if (bits.ReadFlag()) bits.Skip(4);                                   // asset type
  if (bits.ReadFlag()) bits.Skip(24);                                  // language
  if (bits.ReadFlag()) bits.Skip(size_t{bits.ReadValue(10) + 1} * 8);  // info text
  AssetFormat asset;
  asset.bits = bits.ReadValue(5) + 1;
  asset.rate = kExtensionRates[bits.ReadValue(4)];
  asset.channels = bits.ReadValue(8) + 1;
  asset.known = true;
  return asset;
}

// Clause 7.4. False when the header could not be read whole; what was read stays.
bool ParseDtsExSSHeader(ConstBytes bytes, DTSFrameInfo& info, DtsExtensionRecord& ext) {
  if (bytes.size() < 5 || LoadBigEndian32(bytes.data()) != kDtsExSSSync) return false;
  info.hasExtension = 1;
  try {
    BitExtractor bits(bytes);
    bits.Skip(32 + 8);
    ext.index = bits.ReadValue(2);
    const bool wide = bits.ReadFlag();
    ext.headerBytes = bits.ReadValue(wide ? 12 : 8) + 1;
    ext.sizeBits = wide ? 20 : 16;
    ext.bytes = bits.ReadValue(ext.sizeBits) + 1;
    ext.staticFields = bits.ReadFlag();
    // One asset is assumed without static fields, because the asset size fields skipped further
    // down are there in either case.
    ext.presentations = ext.assets = 1;
    if (ext.staticFields) {
      ext.referenceClock = bits.ReadValue(2);
      ext.frameDuration = (bits.ReadValue(3) + 1) * 512;
      ext.timeStampFlag = bits.ReadFlag();
      if (ext.timeStampFlag) {
        // The high part is read in its own statement, since the operands of | have no fixed order
        // of evaluation and the two reads must not swap.
        const uint64_t high = bits.ReadValue(32);
        ext.timeStamp = high << 4 | bits.ReadValue(4);
      }
      ext.presentations = bits.ReadValue(3) + 1;
      ext.assets = bits.ReadValue(3) + 1;
      for (uint32_t p = 0; p < ext.presentations; ++p) {
        ext.activeMasks[p] = bits.ReadValue(ext.index + 1);
      }
      // All the masks come first in the stream, then one byte for each bit set in them, hence a
      // second loop. A mask of binary 101 skips 16 bits.
      for (uint32_t p = 0; p < ext.presentations; ++p) {
        bits.Skip(size_t{8} * std::popcount(ext.activeMasks[p]));
      }
      ext.mixMetadata = bits.ReadFlag();
      if (ext.mixMetadata) {
        bits.Skip(2);
        ext.mixOutMaskBits = 4 * bits.ReadValue(2) + 4;
        ext.mixOutConfigurations = bits.ReadValue(2) + 1;
        bits.Skip(size_t{ext.mixOutMaskBits} * ext.mixOutConfigurations);
      }
      // The clock only stands in for a core rate code that is invalid. Code 3 has no entry in the
      // table and leaves the rate at 0.
      if (ext.referenceClock < kReferenceClocks.size() && info.sampleRate == 0) {
        info.sampleRate = kReferenceClocks[ext.referenceClock];
      }
    }
    info.extSamplesPerFrame = info.extSampleRate = 0;
    bits.Skip(size_t{ext.sizeBits} * ext.assets);
    const AssetFormat asset = ParseDtsExSSAsset(bits, ext.staticFields);
    // Only substream index 0 describes the stream's format. The test for a zero core rate below
    // guards the division: 512 samples at 48000 Hz with a 96000 Hz asset become 1024.
    if (ext.index == 0 && asset.known) {
      info.bitsPerSample = std::max(info.bitsPerSample, asset.bits);
      if (asset.rate > info.extSampleRate && info.sampleRate != 0) {
        info.extSampleRate = asset.rate;
        info.extSamplesPerFrame =
            static_cast<uint32_t>(uint64_t{info.samplesPerFrame} * asset.rate / info.sampleRate);
      }
      // A core arrangement above 15 yields 0 channels, and the asset's count then fills the gap.
      if (info.channels == 0) info.channels = asset.channels;
    }
    return true;
  } catch (const std::exception&) {
    // ParseDtsFrame ignores this result and goes by `ext.bytes`, which is kept if the size was
    // read before the data ran out and is otherwise 0.
    return false;
  }
}

}  // namespace

uint32_t DtsAmodeChannels(uint32_t amode) { return amode < kAmodes ? kAmodeChannels[amode] : 0; }
uint32_t DtsAmodeMask(uint32_t amode) { return amode < kAmodes ? kAmodeMasks[amode] : 0; }

int32_t ParseDtsFrame(ConstBytes bytes, DTSFrameInfo* out) {
  DTSFrameInfo& info = *out;
  // `extCount` indexes `extensions` and the lengths are summed, so these must start from 0 even
  // when the caller reuses the record.
  info.coreBytes = info.hasExtension = info.extCount = info.extBytes = 0;
  try {
    BitExtractor bits(bytes);
    if (bits.ReadValue(32) != kDtsCoreSync) return -1;
    info.valid = 1;
    ParseCoreHeader(bits, info);
    if (info.coreBytes < kDtsMinCoreBytes) return -1;

    if (info.extAudio) {
      size_t xch = 0;
      if (info.extAudioId == kXCh || info.extAudioId == kXChX96) {
        if (FindDtsXChSync(bytes, info.coreBytes, &xch)) {
          ParseDtsXChHeader(bytes.subspan(xch), info);
          // The field can give up to 8, but the masks here describe one or two speakers.
          // DTSAUAssembler takes the same count and mask bits off again, so the two places must
          // agree.
          info.xchChannels = std::min<uint32_t>(info.xchChannels, 2);
          info.channels += info.xchChannels;
          info.channelMask |= info.xchChannels == 1 ? kSpeakerBackCentre : kSidePair;
        }
      } else {
        info.xchChannels = info.xchArrangement = 0;
      }
      if (info.extAudioId == kX96 || info.extAudioId == kXChX96) {
        // Rate and length double together, so the frame's duration is unchanged: 512 samples at
        // 48000 Hz become 1024 at 96000 Hz.
        info.samplesPerFrame *= 2;
        info.sampleRate *= 2;
      }
    }

    // With 8 bytes or fewer after the core, no substream is looked for and the core length alone
    // is returned. DTSAUAssembler asks for 16 bytes beyond the length it gets, then parses again,
    // so a substream is still found.
    if (bytes.size() > size_t{info.coreBytes} + 8) {
      const uint32_t pad = info.coreBytes % 4;
      size_t at = size_t{info.coreBytes} + pad;
      for (uint32_t n = 0; n < kDtsMaxExtensions; ++n) {
        if (at + 4 > bytes.size()) throw BitExtractor::no_more_bits_error();
        const uint32_t word = LoadBigEndian32(&bytes[at]);
        // Anything but another substream header, the navigation block among them, ends them.
        if (word != kDtsExSSSync) break;
        DtsExtensionRecord& ext = info.extensions[info.extCount];
        ext = {};
        ParseDtsExSSHeader(bytes.subspan(at), info, ext);
        ++info.extCount;
        info.extBytes += ext.bytes;
        // A substream running past the data has already been counted, so the returned length
        // exceeds `bytes` and tells the caller how much to gather.
        if (ext.bytes == 0 || ext.bytes > bytes.size() - at) break;
        at += ext.bytes;
        if (at == bytes.size()) break;
      }
      if (info.extCount > 0) info.coreBytes += pad;
    }
    // The sum fits: at most 16384 core bytes with a small pad, and four substreams of up to
    // 1048576 bytes.
    return static_cast<int32_t>(info.coreBytes + info.extBytes);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t FindNearestDtsAmode(uint32_t mask, int32_t previous) {
  const uint32_t speakers = mask & ~kSpeakerLfe;
  if (previous >= 0 && previous < int32_t{kAmodes} && kAmodeMasks[previous] == speakers) {
    return previous;
  }
  int32_t best = -1;
  // Two 32-bit masks differ in at most 32 bits, so 33 lets the first code win and `best` never
  // stays -1. An empty mask gives code 0, one bit away.
  int distance = 33;
  for (uint32_t amode = 0; amode < kAmodes; ++amode) {
    const int d = std::popcount(kAmodeMasks[amode] ^ speakers);
    // The strict comparison keeps the lowest code on a tie: a plain stereo mask gives 2, not 3 or
    // 4.
    if (d < distance) {
      distance = d;
      best = static_cast<int32_t>(amode);
    }
  }
  return best;
}

}  // namespace kelto
