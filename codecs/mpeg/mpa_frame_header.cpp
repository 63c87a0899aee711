/*
 * Unpacks the four bytes that open an MPEG audio frame into fields, and derives the sampling
 * frequency, sample count, bit rate and frame length from them. Parsing refuses the reserved layer
 * and sampling codes, so the lookups that follow can index their tables directly. The derived
 * values are worked out afresh on each call from the stored codes. Bit-rate indices 0 and 15 are
 * let through and give a rate and a length of 0, so a caller that needs a length must test for
 * them.
 */
#include "codecs/mpeg/mpa_frame_header.h"

#include <array>

namespace kelto {
namespace {

// The bit rates in kbit/s by index: ISO/IEC 11172-3 clause 2.4.2.3 and ISO/IEC 13818-3 clause
// 2.4.2.3, where the lower rates share one table for Layers II and III.
using BitRateRow = std::array<uint16_t, 16>;
constexpr BitRateRow kMpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                     256, 288, 320, 352, 384, 416, 448, 0};
constexpr BitRateRow kMpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 160, 192, 224, 256, 320, 384, 0};
constexpr BitRateRow kMpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                     112, 128, 160, 192, 224, 256, 320, 0};
constexpr BitRateRow kMpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 144, 160, 176, 192, 224, 256, 0};
constexpr BitRateRow kMpeg2Layer23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                      64, 80, 96, 112, 128, 144, 160, 0};

// The sampling frequency divided by 50, by index, for MPEG-1 and for the lower rates.
constexpr std::array<uint32_t, 3> kMpeg1RateBy50 = {882, 960, 640};
constexpr std::array<uint32_t, 3> kMpeg2RateBy50 = {441, 480, 320};

constexpr uint32_t kRateUnit = 50;
constexpr uint32_t kSlotsPerKbitLayer1 = 48 * 20;  // 12 four-byte slots of 32 samples
// The 20 is 1000 bits per kbit over the divisor 50; the 144 is 1152 samples over 8 bits to a byte.
constexpr uint32_t kSlotsPerKbitLong = 144 * 20;   // 1152 samples
constexpr uint32_t kSlotsPerKbitShort = 72 * 20;   // 576 samples of the lower rates' Layer III

bool IsMpeg1(MpaVersion version) { return version == MpaVersion::kMpeg1; }
uint32_t HalfRateShift(MpaVersion version) { return version == MpaVersion::kMpeg25 ? 1 : 0; }

// The tables have three entries, so samplingIndex must be below 3. MPEG-2.5 gets the MPEG-2 value
// here, and callers apply the halving themselves.
uint32_t RateBy50(const MpaFrameHeader& header) {
  return (IsMpeg1(header.version) ? kMpeg1RateBy50 : kMpeg2RateBy50)[header.samplingIndex];
}

}  // namespace

uint32_t MpaFrameHeader::SampleRate() const {
  // The product is formed before the shift: MPEG-2.5 with index 0 gives 441 x 50 = 22050, halved
  // to 11025.
  return RateBy50(*this) * kRateUnit >> HalfRateShift(version);
}

uint32_t MpaFrameHeader::SamplesPerFrame() const {
  switch (layer) {
    case MpaLayer::kLayer1:
      return 384;
    case MpaLayer::kLayer3:
      return IsMpeg1(version) ? 1152 : 576;
    default:
      return 1152;
  }
}

uint32_t MpaFrameHeader::BitRateKbps() const {
  const bool mpeg1 = IsMpeg1(version);
  switch (layer) {
    case MpaLayer::kLayer1:
      return (mpeg1 ? kMpeg1Layer1 : kMpeg2Layer1)[bitRateIndex];
    case MpaLayer::kLayer2:
      return (mpeg1 ? kMpeg1Layer2 : kMpeg2Layer23)[bitRateIndex];
    case MpaLayer::kLayer3:
      return (mpeg1 ? kMpeg1Layer3 : kMpeg2Layer23)[bitRateIndex];
    default:
      return 0;
  }
}

// Bytes = slots per kbit/s x rate / (sampling frequency / 50), in integers; the halved rates of
// MPEG-2.5 double the length.
uint32_t MpaFrameHeader::FrameBytes() const {
  uint32_t slots = kSlotsPerKbitLong;
  if (layer == MpaLayer::kLayer1) slots = kSlotsPerKbitLayer1;
  if (layer == MpaLayer::kLayer3 && !IsMpeg1(version)) slots = kSlotsPerKbitShort;
  // The division comes last and drops the fraction: MPEG-1 Layer III at 128 kbit/s and 44100 Hz
  // gives 2880 x 128 / 882 = 417.
  return (slots * BitRateKbps() << HalfRateShift(version)) / RateBy50(*this);
}

std::optional<MpaFrameHeader> ReadMpaFrameHeader(ConstBytes bytes) {
  // The size is tested first, since the load below takes four bytes.
  if (bytes.size() < kMpaHeaderBytes || bytes[0] != 0xFF) return std::nullopt;
  const uint32_t word = LoadBigEndian32(bytes.data());
  auto field = [word](int shift, int bits) { return (word >> shift) & ((1u << bits) - 1); };

  MpaFrameHeader header;
  // These four bits are the rest of the sync word, and the lowest of them tells MPEG-2.5 from the
  // others. With second byte 0xFB they are 0xF and bit 19 is set, hence MPEG-1; its layer bits are
  // 01, Layer III.
  switch (field(20, 4)) {
    case 0xF:
      header.version = field(19, 1) ? MpaVersion::kMpeg1 : MpaVersion::kMpeg2;
      break;
    case 0xE:
      header.version = MpaVersion::kMpeg25;
      break;
    default:
      return std::nullopt;
  }
  header.layer = static_cast<MpaLayer>(field(17, 2));
  header.crcFollows = field(16, 1) == 0;
  header.bitRateIndex = static_cast<uint8_t>(field(12, 4));
  header.samplingIndex = static_cast<uint8_t>(field(10, 2));
  header.padding = field(9, 1) != 0;
  header.privateBit = field(8, 1) != 0;
  header.mode = static_cast<MpaMode>(field(6, 2));
  header.modeExtension = static_cast<uint8_t>(field(4, 2));
  header.copyright = field(3, 1) != 0;
  header.original = field(2, 1) != 0;
  header.emphasis = static_cast<uint8_t>(field(0, 2));
  if (header.layer == MpaLayer::kReserved || header.samplingIndex == kMpaBadSampling) {
    return std::nullopt;
  }
  return header;
}

}  // namespace kelto
